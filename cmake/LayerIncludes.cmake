# The include half of the layer order (cmake/LayerCheck.cmake proves the
# link half): no library folder includes a header of the window side above
# it, chartwin/ and windows/ include nothing of each other, and nothing but
# shell/ itself includes the composition root (shell/, apart from the
# shell/core library below the windows).  Headers of records and flags that
# a lower library shares with one above (quotes/mqt_record.h in data/) are
# not the window side's concern and are not checked here.
#
# Run as: cmake -DROOT=<source folder> -P cmake/LayerIncludes.cmake
# Tests, smoke programs and journeys (subfolders) may include anything.
set(kv_failed 0)

# forbid(FOLDER prefix...): no file of FOLDER (not its subfolders) includes
# a header under one of the prefixes.
function(forbid folder)
  file(GLOB files ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^#include \"")
    foreach(line ${lines})
      foreach(p ${ARGN})
        if(line MATCHES "^#include \"${p}/" AND NOT line MATCHES "^#include \"shell/core/")
          file(RELATIVE_PATH rel ${ROOT} ${f})
          message("${rel}: ${line} (${folder}/ is below ${p}/ or beside it)")
          set(kv_failed 1)
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(kv_failed ${kv_failed} PARENT_SCOPE)
endfunction()

set(window_side platform/qt res studies/pages chart winbase chartwin windows shell)
foreach(dir platform settings data quotes studies broker systems shell/core tools studylib)
  forbid(${dir} ${window_side})
endforeach()
forbid(platform/qt res studies/pages chart winbase chartwin windows shell)
forbid(res studies/pages chart winbase chartwin windows shell)
forbid(studies/pages chart winbase chartwin windows shell)
forbid(chart winbase chartwin windows shell)
forbid(winbase chartwin windows shell)
forbid(chartwin windows shell)
forbid(windows chartwin shell)

if(kv_failed)
  message(FATAL_ERROR "includes against the layer order")
endif()
