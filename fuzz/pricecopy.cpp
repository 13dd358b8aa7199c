// pexlor's walk over a price file of arbitrary contents: the first byte
// picks the price adjustment and whether the header's checksum is resealed
// first (so that the walk over extension blocks and bars is reached), the
// rest is the input file.  A copy that succeeds has the input's size, the
// output's symbol and a sound checksum.
#include "tools/pricecopy.h"

#include "platform/files.h"
#include "data/chart.h"
#include "data/chartheader.h"
#include "tools/pexlor_cmd.h"
#include "fuzz/fuzz_root.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string g_in, g_out;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_in.empty()) {
    std::string root = fuzz_temp_root("pricecopy");
    g_in = root + "/IN.dyd";
    g_out = root + "/OUT";
    if (!freopen("/dev/null", "w", stdout)) abort();  // the tool's own report
  }
  if (size < 1) return 0;
  std::string image((const char*)data + 1, size - 1);
  if ((data[0] & 1) && image.size() >= CHART_HEADER_SIZE)
    set_price_image_symbol((uint8_t*)&image[0], "FZ");
  if (!kv_write_file_atomic(g_in.c_str(), image.data(), image.size(), nullptr)) return 0;
  static const char* const adjustments[] = {"0", "-2.5", "1e30", "0.01", "-1e-3", "3"};
  std::string adjust = adjustments[(data[0] >> 1) % 6];
  char* argv[] = {(char*)"pexlor", &g_in[0], &g_out[0], &adjust[0], nullptr};
  if (pexlor_main(4, argv) == 0) {
    std::string copy;
    if (!kv_read_file((g_out + ".dyd").c_str(), &copy, nullptr) || copy.size() != image.size() ||
        !price_image_checksum_ok((const uint8_t*)copy.data()) ||
        strcmp(copy.c_str() + offsetof(chart_file_header, symbol), "OUT") != 0)
      abort();
  }
  return 0;
}
