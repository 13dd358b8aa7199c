# The include half of the layer order (cmake/LayerCheck.cmake proves the
# link half): no file of a library's folder includes a header of a library
# above it, chartwin/ and windows/ include nothing of each other, and
# nothing includes the composition root (shell/) but shell/ itself.  Each
# library is one top-level folder, so a prefix names a whole library.
#
# Run as: cmake -DROOT=<source folder> -P cmake/LayerIncludes.cmake
# Tests, test support, smoke programs and journeys (subfolders) may include
# anything.
set(kv_failed 0)

# forbid(FOLDER prefix...): no file of FOLDER (not its subfolders) includes
# a header under one of the prefixes.
function(forbid folder)
  file(GLOB files ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h)
  if(NOT files)
    message("${folder}/: no sources (a library folder was moved or renamed?)")
    set(kv_failed 1 PARENT_SCOPE)
    return()
  endif()
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^#include \"")
    foreach(line ${lines})
      foreach(p ${ARGN})
        if(line MATCHES "^#include \"${p}/")
          file(RELATIVE_PATH rel ${ROOT} ${f})
          message("${rel}: ${line} (${folder}/ is below ${p}/ or beside it)")
          set(kv_failed 1)
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(kv_failed ${kv_failed} PARENT_SCOPE)
endfunction()

# The libraries in link order, lowest first; chartwin and windows side by
# side.  Each may include only itself and the ones before it.
set(kv_layers platform settings data quotes studies broker systems appstate
  qtplatform res studypages chart winbase chartwin windows shell)
list(LENGTH kv_layers kv_count)
math(EXPR kv_last "${kv_count} - 1")
foreach(i RANGE ${kv_last})
  list(GET kv_layers ${i} dir)
  math(EXPR next "${i} + 1")
  set(above)
  if(next LESS kv_count)
    list(SUBLIST kv_layers ${next} -1 above)
  endif()
  if(dir STREQUAL "windows")
    list(APPEND above chartwin)
  endif()
  forbid(${dir} ${above} tools studylib)
endforeach()

# The console tools sit on the data layer, the study plug-in on the study
# engine's interface; neither reaches the rest.
forbid(tools quotes studies broker systems appstate studylib qtplatform res studypages chart
  winbase chartwin windows shell)
forbid(studylib quotes broker systems appstate tools qtplatform res studypages chart winbase
  chartwin windows shell)

if(kv_failed)
  message(FATAL_ERROR "includes against the layer order")
endif()
