// Price files: reading and verifying hand-made files, writing with kept
// days and sessions, merging, duplicates, extension files.
//
// Every file image here is built byte by byte by the test itself, so that a
// wrong offset in the program's encoder or decoder shows.
#include "platform/files.h"
#include "platform/testing/fixture.h"
#include "settings/settings.h"
#include "settings/testing/settings_saver.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/chartheader.h"
#include "data/chartload.h"
#include "data/debugtrace.h"
#include "data/markets.h"
#include "data/mqt_flags.h"
#include "data/statmsg.h"
#include "data/tests/price_image.h"
#include "quotes/mqt.h"
#include "quotes/router.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// Texts the logger put into its ring since `from`.
std::string log_since(size_t from) {
  // Zero bytes in the ring become newlines, so the joined text has no terminators in it and a
  // find() can reach every message logged since `from`.
  std::string out;
  for (size_t i = from; i < g_statmsg_cursor; i++)
    out += g_statmsg_ring[i] ? g_statmsg_ring[i] : '\n';
  return out;
}

// Gives each test an empty temporary data root with DATA and HDATA folders, fixed keep-days
// settings and extended hours off. It also gives a log mark for the test's own messages and the
// live-quote hooks a released chart calls. TearDown unlists whatever a test left listed before the
// hooks and settings are put back.
class PriceFileTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    // Every path the chart code builds starts here. The file-name test expects root_.path() +
    // "/DATA/" + leaf.
    snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root_.path().c_str());
    // Ten kept days for each intraday kind. A test that needs a different window sets its own
    // value after SetUp.
    g_settings.KeepNumDays1Min = 10;
    g_settings.KeepNumDaysTick = 10;
    g_settings.KeepNumDaysVolume = 10;
    // With this at 0, a minute chart written to disk keeps only bars inside its session.
    // MinuteChartKeepsItsLastDatesAndSessionBars turns it on to see all bars of the kept days.
    g_settings.KeepExtMktHoursData = 0;
    kv_make_dirs(root_.file("DATA").c_str(), nullptr);
    kv_make_dirs(root_.file("HDATA").c_str(), nullptr);
    // logged() reads from here, so messages from earlier tests never satisfy a find().
    log_start_ = g_statmsg_cursor;
    // A chart let go releases its live-quote record, as at start-up.
    saved_hooks_ = g_chart_load_hooks;
    g_chart_load_hooks.delete_multiquote = delete_multiquote;
    g_chart_load_hooks.router_post_stream = router_post_stream;
  }
  void TearDown() override {
    while (g_chart_list) unlist_chart(g_chart_list);
    g_chart_load_hooks = saved_hooks_;
    TempRootTest::TearDown();
  }
  std::string logged() const { return log_since(log_start_); }

  // Declared as a member, so it is destroyed after TearDown has run and restores every setting a
  // test changed.
  SettingsSaver settings_saver_;  // g_settings put back after the test
  chart_load_hooks saved_hooks_;
  size_t log_start_ = 0;
};

// Reads only the first bar_count slots. Spare slots past the count, such as the one
// trim_to_market_hours zeroes, are not included.
std::vector<int32_t> times_of(const chart_rec* c) {
  std::vector<int32_t> t;
  for (int i = 0; i < c->header.bar_count; i++) t.push_back(c->bars[i].time);
  return t;
}

// ---- header image ------------------------------------------------------

TEST(ChartHeaderImage, DecodesEveryFieldAtItsOffsetAndEncodesTheSameBytes) {
  // Each 4-byte word starts as its index plus one, repeated in every byte. For example, offset 100
  // is word 25 and holds 0x1A1A1A1A, so each expected value below shows the offset it came from.
  std::string img(256, '\0');
  for (int off = 0; off < 256; off += 4) put32(img, off, 0x01010101u * (uint32_t)(off / 4 + 1));
  memset(&img[8], 'S', 32);   // symbol without a terminator
  memset(&img[40], 'D', 60);  // description without a terminator
  // Five bytes, so the trailing zero is copied and the leg names decode exactly.
  memcpy(&img[176], "LEG1", 5);
  memcpy(&img[208], "LEG2", 5);
  // These floats replace the repeating pattern at 240, 244 and 132. This checks that float fields
  // are taken bit for bit.
  putf(img, 240, 1.5f);
  putf(img, 244, -2.25f);
  putf(img, 132, 42.5f);

  chart_file_header h;
  decode_chart_header((const uint8_t*)img.data(), &h);
  // Word 0 splits into two 16-bit halves, zero and version. Both are 0x0101 because every byte of
  // word 0 is 1.
  EXPECT_EQ(h.zero, 0x0101);
  EXPECT_EQ(h.version, 0x0101);
  EXPECT_EQ(h.magic, 0x02020202u);
  EXPECT_EQ(std::string(h.symbol), std::string(31, 'S'));
  EXPECT_EQ(std::string(h.description), std::string(59, 'D'));
  EXPECT_EQ(h.time_unit, 0x1A1A1A1A);     // offset 100
  EXPECT_EQ(h.bar_count, 0x1B1B1B1B);     // 104
  EXPECT_EQ(h.first_date, 0x1C1C1C1C);    // 108
  EXPECT_EQ(h.last_date, 0x1D1D1D1D);     // 112
  EXPECT_EQ(h.flags, 0x1E1E1E1Eu);        // 116
  EXPECT_EQ(h.history_date, 0x1F1F1F1F);  // 120
  EXPECT_EQ(h.history_word, 0x20202020);  // 124
  EXPECT_EQ(h.last_time, 0x21212121);     // 128
  EXPECT_FLOAT_EQ(h.prev_close, 42.5f);   // 132
  EXPECT_EQ(h.quote_word2, 0x23232323u);  // 136
  EXPECT_EQ(h.avg_volume, 0x24242424);    // 140
  EXPECT_EQ(h.session_start, 0x25252525);
  EXPECT_EQ(h.session_end, 0x26262626);
  EXPECT_EQ(h.ext_count, 0x27272727);    // 152
  EXPECT_EQ(h.unit_count1, 0x28282828);  // 156
  EXPECT_EQ(h.unit_count2, 0x29292929);  // 160
  EXPECT_EQ(h.volume_per_bar, 0x2A2A2A2A);
  EXPECT_EQ(h.word168, 0x2B2B2B2Bu);
  EXPECT_EQ(h.word172, 0x2C2C2C2Cu);
  EXPECT_STREQ(h.leg1, "LEG1");
  EXPECT_STREQ(h.leg2, "LEG2");
  EXPECT_FLOAT_EQ(h.ratio1, 1.5f);
  EXPECT_FLOAT_EQ(h.ratio2, -2.25f);
  EXPECT_EQ(h.word248, 0x3F3F3F3Fu);
  EXPECT_EQ(h.checksum, 0x40404040u);

  // Text fields come back terminated, so the bytes differ only there.
  std::string back(256, '\0');
  // Re-encoding the decoded header must give back the original image except where text was
  // terminated.
  encode_chart_header(&h, (uint8_t*)&back[0]);
  std::string expect = img;
  // The last byte of each text field (39, 99, 207, 239) becomes 0, because the decoder terminated
  // there. This holds even for the leg fields, whose bytes after "LEGn\0" still carry the pattern.
  expect[8 + 31] = 0;
  expect[40 + 59] = 0;
  expect[176 + 31] = 0;
  expect[208 + 31] = 0;
  // The two comparisons together cover all 256 bytes.
  EXPECT_EQ(back.substr(100), expect.substr(100));
  EXPECT_EQ(back.substr(0, 100), expect.substr(0, 100));

  // The checksum is the seed plus every 32-bit word from offset 0 through 248, with unsigned
  // wraparound. The word at 252, where the sum itself is stored, is left out.
  uint32_t sum = 0x9AE5E1A5u;
  for (int off = 0; off <= 248; off += 4) sum += get32(img, off);
  EXPECT_EQ(chart_header_checksum((const uint8_t*)img.data()), sum);
}

TEST(ChartHeaderImage, BarFieldsSitAtTheirOffsets) {
  // A file image is a 256-byte header followed by 32-byte records. This bar is the first record,
  // so its fields start at byte 256 in the order open, high, low, close, volume, extra, flags,
  // time.
  file_image f("X", 1);
  f.bar({1.25f, 2.5f, 0.5f, 2.0f, -7, 0x12345678, BAR_KEEP | BAR_VOLUME_VALID, DAY0 + 60});
  chart_bar b;
  decode_chart_bar((const uint8_t*)f.bytes.data() + 256, &b);
  EXPECT_FLOAT_EQ(b.open, 1.25f);
  EXPECT_FLOAT_EQ(b.high, 2.5f);
  EXPECT_FLOAT_EQ(b.low, 0.5f);
  EXPECT_FLOAT_EQ(b.close, 2.0f);
  EXPECT_EQ(b.volume, -7);
  EXPECT_EQ(b.extra, 0x12345678);
  EXPECT_EQ(b.flags, (uint32_t)(BAR_KEEP | BAR_VOLUME_VALID));
  EXPECT_EQ(b.time, DAY0 + 60);
  uint8_t out[32];
  encode_chart_bar(&b, out);
  // Encoding the decoded bar must give back the same 32 bytes the image builder wrote.
  EXPECT_EQ(std::string((char*)out, 32), f.bytes.substr(256));
}

// ---- reading -----------------------------------------------------------

TEST_F(PriceFileTest, ReadsEveryBarThatFollowsWhateverTheHeaderClaims) {
  // The header claims 10 bars but 12 are appended, and there is one extension block before them.
  // The loader counts bars from the bytes that follow, not from the header.
  file_image f("ibm", TU_DAILY, 10);
  f.extension(0xEE);
  for (int i = 0; i < 12; i++) f.bar(tbar(DAY0 + i * 86400, 100.0f + i));
  root_.write("DATA/IBM.dyd", f.sealed());

  // No fetched chart and no request flags: this is a plain read of the stored file.
  chart_rec* c = load_and_merge_chart("IBM", nullptr, TU_DAILY, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->header.bar_count, 12);
  EXPECT_FLOAT_EQ(c->bars[11].close, 111.0f);
  EXPECT_EQ(c->header.last_date, 20240315);
  // This is the time of day of the last bar. Daily bars here sit exactly on DAY0 boundaries, so it
  // is 0.
  EXPECT_EQ(c->header.last_time, 0);
  EXPECT_EQ(c->references, 1);
  // A chart read from a file still gets the unit's full initial spare room on top of the bars it
  // holds.
  EXPECT_EQ(c->spare, initial_bar_capacity(TU_DAILY));
  EXPECT_EQ(c->header.flags, 0x800000u);  // read clears 0x4 and 0x80
  EXPECT_STREQ(c->header.description, "Test description");
  ASSERT_NE(c->extensions, nullptr);
  EXPECT_EQ(c->extensions->next, nullptr);
  // Byte 0 of a block is where the stored link word sat. The reader rebuilds the chain itself and
  // zeroes that word.
  EXPECT_EQ(c->extensions->block[0], 0);  // the stored link word is not kept
  EXPECT_EQ(c->extensions->block[4], 0xEE);
  free_chart_data(c);
}

TEST_F(PriceFileTest, RefusesDamagedFiles) {
  struct {
    const char* what;
    int flip_bit_at;   // byte whose low bit flips after sealing, -1 none
    int claimed_exts;  // extension count written at 152, -1 as built
  } cases[] = {
      {"checksum one bit off", 20, -1},
      {"extension count beyond the file", -1, 3},
      {"huge extension count", -1, 0x7fffffff},
      {"negative extension count", -1, -5},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    file_image f("BAD", TU_DAILY, 2);
    f.bar(tbar(DAY0, 10));
    f.bar(tbar(DAY0 + 86400, 11));
    // The count is changed before sealing, so the checksum still matches and only the count makes
    // the file unreadable.
    if (k.claimed_exts != -1) put32(f.bytes, 152, (uint32_t)k.claimed_exts);
    std::string bytes = f.sealed();
    // Flipping a bit after sealing leaves the layout intact and breaks only the checksum.
    if (k.flip_bit_at >= 0) bytes[k.flip_bit_at] ^= 1;
    root_.write("DATA/BAD.dyd", bytes);
    // The mark is taken fresh for each case, so each case must produce its own message.
    size_t from = g_statmsg_cursor;
    EXPECT_EQ(load_and_merge_chart("BAD", nullptr, TU_DAILY, 0), nullptr);
    EXPECT_NE(log_since(from).find("Invalid or corrupt data file"), std::string::npos)
        << log_since(from);
  }
}

// A file cut short: the whole bars it still holds are shown, one line
// names the file and what is missing, and nothing writes over it.
TEST_F(PriceFileTest, AFileCutShortOpensWithWhatItHoldsSaysSoOnceAndIsNeverWritten) {
  // The file holds 30 bars, so 960 bytes follow the header. Removing 214 bytes (32*7-10) leaves 23
  // whole bars and 22 bytes of the 24th. Removing 224 bytes removes exactly seven bars.
  struct {
    const char* symbol;
    int cut_bytes;  // bytes taken off the end of 30 bars
    const char* says;
  } cases[] = {
      {"CUTMID", 32 * 7 - 10, "(23 of its 30 bars, the last one incomplete)"},
      {"CUTEND", 32 * 7, "(23 of its 30 bars)"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.symbol);
    file_image f(k.symbol, TU_DAILY, 30);
    for (int i = 0; i < 30; i++) f.bar(tbar(DAY0 + i * 86400, 100.0f + i));
    std::string whole = f.sealed();
    std::string cut = whole.substr(0, whole.size() - (size_t)k.cut_bytes);
    std::string leaf = std::string("DATA/") + k.symbol + ".dyd";
    root_.write(leaf.c_str(), cut);
    std::string path = root_.file(leaf.c_str());

    size_t from = g_statmsg_cursor;
    chart_rec* c = load_and_merge_chart(k.symbol, nullptr, TU_DAILY, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->header.bar_count, 23);
    // Bar 22 is the 23rd bar, whose close was built as 100 + 22.
    EXPECT_FLOAT_EQ(c->bars[22].close, 122.0f);
    std::string said = log_since(from);
    EXPECT_NE(said.find(std::string("Price file cut short ") + k.says), std::string::npos) << said;
    EXPECT_NE(said.find(path), std::string::npos) << said;

    // Changed in memory and let go: the file keeps its bytes.
    c->bars[0].close = 1.0f;
    c->header.flags |= CHART_BARS_CHANGED;
    EXPECT_EQ(write_chart_file(c), 0);
    // Listing it first means free_chart_data goes down the release path, which writes changed
    // charts (see FreeingTheLastReferenceWritesAChangedChart).
    list_chart(c);
    free_chart_data(c);
    EXPECT_EQ(root_.read(leaf.c_str()), cut);

    // Read again in the same run: no second line.
    from = g_statmsg_cursor;
    // The cut-short message is given once per file per run, so a second load in the same process
    // is silent.
    c = load_and_merge_chart(k.symbol, nullptr, TU_DAILY, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(log_since(from).find("cut short"), std::string::npos) << log_since(from);
    free_chart_data(c);
  }
}

// A file replaced on disk while its chart is open is not written over from
// memory; the program's own writes never count as such a change.
TEST_F(PriceFileTest, AFileChangedOnDiskSinceItWasReadIsKeptAndSaidSo) {
  file_image f("CHG", TU_DAILY, 2);
  f.bar(tbar(DAY0, 10));
  f.bar(tbar(DAY0 + 86400, 11));
  root_.write("DATA/CHG.dyd", f.sealed());
  chart_rec* c = load_and_merge_chart("CHG", nullptr, TU_DAILY, 0);
  ASSERT_NE(c, nullptr);
  list_chart(c);

  // Written twice by the program itself: both writes go through.
  for (float close : {20.0f, 30.0f}) {
    std::string before = root_.read("DATA/CHG.dyd");
    c->bars[1].close = close;
    c->header.flags |= CHART_BARS_CHANGED;
    EXPECT_EQ(write_chart_file(c), 0);
    std::string after = root_.read("DATA/CHG.dyd");
    EXPECT_NE(after, before);
    ASSERT_EQ(file_times(after).size(), 2u);
    float stored;
    // In the last 32-byte record, close is the fourth float, at byte 12.
    uint32_t word = get32(after, after.size() - 32 + 12);
    memcpy(&stored, &word, 4);
    EXPECT_FLOAT_EQ(stored, close);
  }
  EXPECT_EQ(logged().find("changed on disk"), std::string::npos) << logged();

  // Someone else writes the file: the chart's bars do not replace it, at a
  // write now or when the chart is let go.
  file_image other("CHG", TU_DAILY, 3);
  for (int i = 0; i < 3; i++) other.bar(tbar(DAY0 + i * 86400, 50.0f + i));
  std::string theirs = other.sealed();
  // Another writer replaces the file, with three bars where the chart has two.
  root_.write("DATA/CHG.dyd", theirs);
  c->header.flags |= CHART_BARS_CHANGED;
  size_t from = g_statmsg_cursor;
  // The write reports success (0) but leaves the other writer's bytes in place.
  EXPECT_EQ(write_chart_file(c), 0);
  EXPECT_EQ(root_.read("DATA/CHG.dyd"), theirs);
  std::string said = log_since(from);
  EXPECT_NE(said.find("Price file changed on disk since it was read; kept as it is"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(root_.file("DATA/CHG.dyd")), std::string::npos) << said;
  // Freeing the chart also must not replace the outside version.
  free_chart_data(c);
  EXPECT_EQ(root_.read("DATA/CHG.dyd"), theirs);
}

TEST_F(PriceFileTest, DropsBarsWithoutNumericPricesNamingTheFile) {
  file_image f("NAN", TU_DAILY);
  f.bar(tbar(DAY0, 10));
  // NaN in open and infinity in high. A bar with any non-finite price field is dropped, not just
  // one with a bad close.
  f.bar({NAN, 1, 1, 1, 0, 0, 0, DAY0 + 86400});
  f.bar({1, INFINITY, 1, 1, 0, 0, 0, DAY0 + 2 * 86400});
  f.bar(tbar(DAY0 + 3 * 86400, 13));
  root_.write("DATA/NAN.dyd", f.sealed());
  chart_rec* c = load_and_merge_chart("NAN", nullptr, TU_DAILY, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(times_of(c), (std::vector<int32_t>{DAY0, DAY0 + 3 * 86400}));
  // The slots of the two dropped bars go back to spare on top of the initial capacity.
  EXPECT_EQ(c->spare, initial_bar_capacity(TU_DAILY) + 2);
  EXPECT_NE(logged().find("NAN.dyd"), std::string::npos) << logged();
  free_chart_data(c);

  // Fetched bars without numeric prices are dropped when merging, and the
  // message names the file they were to go into.
  size_t from = g_statmsg_cursor;
  // Lower-case symbol: the message names NAN.dyd, so the file name is built from the upper-cased
  // symbol.
  chart_rec* fetched =
      make_chart("nan", TU_DAILY, {tbar(DAY0 + 4 * 86400, 14), tbar(DAY0 + 5 * 86400, 15)});
  fetched->bars[0].close = NAN;
  chart_alloc_log log = {};
  // There is no stored chart, so the result holds only the fetched bars that survive the finite
  // check.
  c = merge_bars(nullptr, fetched, &log, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(times_of(c), std::vector<int32_t>{DAY0 + 5 * 86400});
  EXPECT_NE(log_since(from).find("NAN.dyd"), std::string::npos) << log_since(from);
  free_chart_copy(c);
}

TEST_F(PriceFileTest, HeaderOnlyReadOfAnOldVersionReportsNoBarsAndDeletesWhenAsked) {
  file_image f("OLD", TU_DAILY, 3);
  // Dates are placed in the header so the test can see the old-version read zero them.
  put32(f.bytes, 108, 20240101);
  put32(f.bytes, 112, 20240105);
  f.bytes[2] = 6;  // version 6
  for (int i = 0; i < 3; i++) f.bar(tbar(DAY0 + i * 86400, 10));
  std::string bytes = f.sealed();
  std::string path = root_.file("DATA/OLD.dyd");

  root_.write("DATA/OLD.dyd", bytes);
  // A header-only read of an old-version file gives zero counts and dates, and leaves the file on
  // disk.
  chart_rec* h = read_chart_file_header(path.c_str(), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->header.bar_count, 0);
  EXPECT_EQ(h->header.first_date, 0);
  EXPECT_EQ(h->header.last_date, 0);
  EXPECT_TRUE(h->header.flags & CHART_HEADER_ONLY);
  free_chart_data(h);
  EXPECT_TRUE(kv_file_exists(path.c_str()));

  // With the last argument 1, the same old file is deleted once its header has been read.
  h = get_chart_header("old", TU_DAILY, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->header.bar_count, 0);
  free_chart_data(h);
  EXPECT_FALSE(kv_file_exists(path.c_str()));

  // A current file keeps its counts; a missing one gives a zero header.
  file_image g("CUR", TU_DAILY, 3);
  put32(g.bytes, 112, 20240105);
  root_.write("DATA/CUR.dyd", g.sealed());
  h = get_chart_header("CUR", TU_DAILY, 1);
  EXPECT_EQ(h->header.bar_count, 3);
  EXPECT_EQ(h->header.last_date, 20240105);
  free_chart_data(h);
  // A missing file still gives a record, with a zeroed header, rather than a null pointer.
  h = get_chart_header("NONE", TU_DAILY, 1);
  EXPECT_EQ(h->header.bar_count, 0);
  EXPECT_EQ(h->header.symbol[0], 0);
  free_chart_data(h);
}

TEST_F(PriceFileTest, HistoricFileReadsOrReportsWhatIsWrong) {
  EXPECT_EQ(read_hdata_file("ES", TU_1MIN), nullptr);
  EXPECT_NE(logged().find("No hdata file: "), std::string::npos);

  file_image f("ES", TU_1MIN);
  f.bar(tbar(DAY0 + 34200, 5));
  root_.write("HDATA/ES.1min", f.sealed());
  // Lower-case lookup finds the upper-case file name, the same as for DATA files.
  chart_rec* c = read_hdata_file("es", TU_1MIN);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->header.bar_count, 1);
  free_chart_data(c);

  // 300 bytes of filler are enough for a header plus some bar data, but cannot pass the header
  // checks.
  root_.write("HDATA/ES.1min", std::string(300, 'x'));
  EXPECT_EQ(read_hdata_file("ES", TU_1MIN), nullptr);
  EXPECT_NE(logged().find("Corrupt HDATA file"), std::string::npos);
}

// ---- file names --------------------------------------------------------

TEST_F(PriceFileTest, FileNamesFollowUnitAndRefuseUnsafeSymbols) {
  struct {
    const char* symbol;
    int unit;
    const char* leaf;  // null: no file
  } cases[] = {
      {"ibm", TU_1MIN, "IBM.1min"},  {"ibm", TU_DAILY, "IBM.dyd"},     {"ibm", TU_3DAY, "IBM.dyd"},
      {"ibm", TU_WEEKLY, "IBM.wyd"}, {"ibm", TU_MONTHLY, "IBM.myd"},   {"ibm", TU_IEXT, "IBM.iext"},
      {"es", -150, "ES.tick50"},     {"es", -1000000500, "ES.vol500"}, {"ibm", 5, nullptr},
      {"ibm", -30, nullptr},         {"ibm", TU_MQT, nullptr},         {"../x", TU_DAILY, nullptr},
      {"a/b", TU_DAILY, nullptr},    {"a\\b", TU_DAILY, nullptr},      {"..", TU_DAILY, nullptr},
      {".", TU_DAILY, nullptr},      {"", TU_DAILY, nullptr},          {"a\tb", TU_DAILY, nullptr},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(std::string(k.symbol) + " " + std::to_string(k.unit));
    // A null buffer returns only the leaf name. The call with a buffer below returns the full path
    // under the data root.
    const char* leaf = chart_file_name(nullptr, k.symbol, k.unit);
    if (!k.leaf) {
      EXPECT_EQ(leaf, nullptr);
      continue;
    }
    ASSERT_NE(leaf, nullptr);
    EXPECT_STREQ(leaf, k.leaf);
    char path[CHART_PATH_SIZE];
    ASSERT_NE(chart_file_name(path, k.symbol, k.unit), nullptr);
    EXPECT_EQ(std::string(path), root_.path() + "/DATA/" + k.leaf);
  }
  char path[CHART_PATH_SIZE];
  ASSERT_NE(hdata_file_name(path, "es", -110), nullptr);
  EXPECT_EQ(std::string(path), root_.path() + "/HDATA/ES.tick10");
  // Historic files exist only for intraday units, so a daily unit gives null.
  EXPECT_EQ(hdata_file_name(path, "es", TU_DAILY), nullptr);
}

TEST(ChartCapacity, InitialSlotsByUnit) {
  SettingsSaver saver;
  g_settings.KeepNumDays1Min = 5;
  EXPECT_EQ(initial_bar_capacity(0), 0);
  // Tick and volume units both start with 1024 slots. A time unit of -30 gets 100 + 2000*30 =
  // 60100.
  EXPECT_EQ(initial_bar_capacity(-101), 1024);
  EXPECT_EQ(initial_bar_capacity(-1000000010), 1024);
  EXPECT_EQ(initial_bar_capacity(-30), 100 + 2000 * 30);
  EXPECT_EQ(initial_bar_capacity(1), 820);
  // Unit 390, the daily unit (the list dump prints t=390 for a daily chart), follows
  // KeepNumDays1Min: 5 gives 5 slots and 1 gives 2.
  EXPECT_EQ(initial_bar_capacity(390), 5);
  g_settings.KeepNumDays1Min = 1;
  EXPECT_EQ(initial_bar_capacity(390), 2);
}

// ---- writing -----------------------------------------------------------

TEST_F(PriceFileTest, MinuteChartKeepsItsLastDatesAndSessionBars) {
  // Seven days of five bars each, with five days kept. Days 2 to 6 are written, and of each day
  // only 34200, 40000 and 57600 fall inside the inclusive session. That gives 15 bars.
  g_settings.KeepNumDays1Min = 5;
  std::vector<test_bar> bars;
  std::vector<int32_t> expect;
  for (int d = 0; d < 7; d++) {
    for (int32_t tod : {30000, 34200, 40000, 57600, 60000}) {
      int32_t t = DAY0 + d * 86400 + tod;
      bars.push_back(tbar(t, 10.0f + d));
      if (d >= 2 && tod >= 34200 && tod <= 57600) expect.push_back(t);
    }
  }
  chart_rec* c = make_chart("MSFT", TU_1MIN, bars);
  c->header.session_start = 34200;
  c->header.session_end = 57600;
  // CHART_FORCE_WRITE must be cleared by the write. Only CHART_REPAINT is expected in the stored
  // flags word.
  c->header.flags |= CHART_BARS_CHANGED | CHART_FORCE_WRITE | CHART_REPAINT;
  ASSERT_EQ(write_chart_file(c), 0);
  EXPECT_FALSE(c->header.flags & CHART_FORCE_WRITE);

  std::string f = root_.read("DATA/MSFT.1min");
  ASSERT_GE(f.size(), 256u);
  EXPECT_EQ(get32(f, 0), 7u << 16);
  EXPECT_EQ(get32(f, 4), 0x9AE5E1A5u);
  EXPECT_EQ(f.substr(8, 5), std::string("MSFT\0", 5));
  // Offset 100 holds the time unit, and TU_1MIN is stored as 1.
  EXPECT_EQ(get32(f, 100), 1u);
  EXPECT_EQ(get32(f, 104), (uint32_t)expect.size());
  EXPECT_EQ(get32(f, 116), (uint32_t)CHART_REPAINT);  // 0x4 and 0x8000 not stored
  uint32_t sum = 0x9AE5E1A5u;
  for (int off = 0; off <= 248; off += 4) sum += get32(f, off);
  EXPECT_EQ(get32(f, 252), sum);
  EXPECT_EQ(file_times(f), expect);

  // Extended hours kept: every bar of the kept dates.
  g_settings.KeepExtMktHoursData = 1;
  ASSERT_EQ(write_chart_file(c), 0);
  // 25 bars, because all five bars of each of the five kept days are written.
  EXPECT_EQ(file_times(root_.read("DATA/MSFT.1min")).size(), 25u);
  // Write-all: everything.
  c->header.flags |= CHART_WRITE_ALL;
  ASSERT_EQ(write_chart_file(c), 0);
  // 35 bars, because write-all ignores both the kept days and the session.
  EXPECT_EQ(file_times(root_.read("DATA/MSFT.1min")).size(), 35u);
  free_chart_copy(c);
}

TEST_F(PriceFileTest, MoreSessionRunsThanOneTableLoseNoSessionBar) {
  // Forty-five kept days. Each day has one run of two session bars (36000, 36060) between
  // out-of-session bars, so there are 45 separate runs and 90 bars to keep.
  g_settings.KeepNumDays1Min = 45;
  std::vector<test_bar> bars;
  size_t in_session = 0;
  for (int d = 0; d < 45; d++)
    for (int32_t tod : {20000, 36000, 36060, 70000}) {
      bars.push_back(tbar(DAY0 + d * 86400 + tod, 5));
      // Both session bounds are inclusive, the same as in the minute-chart test above.
      in_session += tod >= 34200 && tod <= 57600;
    }
  chart_rec* c = make_chart("RUNS", TU_1MIN, bars);
  c->header.session_start = 34200;
  c->header.session_end = 57600;
  ASSERT_EQ(write_chart_file(c), 0);
  std::string f = root_.read("DATA/RUNS.1min");
  EXPECT_EQ(file_times(f).size(), in_session);
  EXPECT_EQ(get32(f, 104), (uint32_t)in_session);
  free_chart_copy(c);
}

TEST_F(PriceFileTest, OvernightSessionKeepsEveningAndMorningBars) {
  g_settings.KeepNumDays1Min = 10;
  std::vector<test_bar> bars;
  std::vector<int32_t> expect;
  for (int d = 0; d < 3; d++)
    for (int32_t tod : {3600, 61200, 64800, 79200}) {
      int32_t t = DAY0 + d * 86400 + tod;
      bars.push_back(tbar(t, 7));
      // session_start is later than session_end, so the session wraps past midnight. This rule
      // would drop only a bar strictly between 61200 and 64800. None of the four times falls
      // there, so all twelve bars are expected.
      if (tod <= 61200 || tod >= 64800)  // closes 17:00, opens 18:00
        expect.push_back(t);
    }
  chart_rec* c = make_chart("ESZ6", TU_1MIN, bars);
  c->header.session_start = 64800;
  c->header.session_end = 61200;
  ASSERT_EQ(write_chart_file(c), 0);
  EXPECT_EQ(file_times(root_.read("DATA/ESZ6.1min")), expect);
  free_chart_copy(c);
}

TEST_F(PriceFileTest, SkipsWhatIsNotWritten) {
  // A 3-day chart is never written, even when forced, although it shares the .dyd name with daily
  // charts.
  chart_rec* c = make_chart("DERIV", TU_3DAY, {tbar(DAY0, 1)});
  c->header.flags |= CHART_FORCE_WRITE;
  EXPECT_EQ(write_chart_file(c), 0);
  EXPECT_FALSE(kv_file_exists(root_.file("DATA/DERIV.dyd").c_str()));
  free_chart_copy(c);

  c = make_chart("RO", TU_DAILY, {tbar(DAY0, 1)});
  c->header.flags |= CHART_READ_ONLY;
  EXPECT_EQ(write_chart_file(c), 0);
  EXPECT_FALSE(kv_file_exists(root_.file("DATA/RO.dyd").c_str()));
  c->header.flags |= CHART_FORCE_WRITE;
  EXPECT_EQ(write_chart_file(c), 0);
  EXPECT_TRUE(kv_file_exists(root_.file("DATA/RO.dyd").c_str()));
  free_chart_copy(c);

  // A last bar with time 0 is not written.
  c = make_chart("ZERO", TU_DAILY, {tbar(DAY0, 1), tbar(0, 2)});
  EXPECT_EQ(write_chart_file(c), 0);
  EXPECT_EQ(file_times(root_.read("DATA/ZERO.dyd")), std::vector<int32_t>{DAY0});
  free_chart_copy(c);
}

TEST_F(PriceFileTest, WrittenFileReadsBackWithExtensions) {
  chart_rec* c = make_chart("RT", TU_DAILY, {tbar(DAY0, 1), tbar(DAY0 + 86400, 2)});
  chart_extension* e = add_chart_extension(c);
  ASSERT_NE(e, nullptr);
  // The whole block, including its first word, is filled with 0x5A. The file must still store the
  // link word as 0.
  memset(e->block, 0x5A, sizeof e->block);
  EXPECT_EQ(chart_extension_count(c), 1);
  EXPECT_TRUE(c->header.flags & CHART_EXT_CHANGED);
  ASSERT_EQ(write_chart_file(c), 0);
  std::string f = root_.read("DATA/RT.dyd");
  // One block is stored after the header and before the bars. Its link word is at 256 and its data
  // starts at 260.
  EXPECT_EQ(get32(f, 152), 1u);
  EXPECT_EQ(get32(f, 256), 0u);  // link word stored as 0
  EXPECT_EQ((uint8_t)f[260], 0x5A);
  free_chart_data(c);

  c = load_and_merge_chart("RT", nullptr, TU_DAILY, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->header.bar_count, 2);
  EXPECT_EQ(chart_extension_count(c), 1);
  EXPECT_EQ(c->extensions->block[127], 0x5A);
  // Deleting the chart's only block returns 1 and leaves the count at 0.
  EXPECT_EQ(delete_chart_extension(c, c->extensions), 1);
  EXPECT_EQ(chart_extension_count(c), 0);
  free_chart_data(c);
}

TEST_F(PriceFileTest, MergedDailyChartFeedsItsSymbolsOtherDailyChartsAndTakesThePreviousClose) {
  mqt* record = (mqt*)calloc(1, sizeof(mqt));
  strcpy(record->symbol, "DC");
  record->prev_close = 41.5f;
  record->feed_flags = FEED_PREV_CLOSE;
  chart_rec* merged =
      make_chart("DC", TU_DAILY, {tbar(DAY0, 1), tbar(DAY0 + 86400, 2), tbar(DAY0 + 2 * 86400, 3)});
  chart_rec* small = make_chart("DC", TU_DAILY, {});
  small->spare = 2;  // room for two bars only
  merged->mqt = small->mqt = record;
  record->daily_charts = merged;
  merged->sibling = small;
  merged->header.flags |= CHART_MERGED2;

  // Writing the merged chart copies its bars into the sibling until that chart's spare runs out.
  // It also takes the record's previous close into memory while storing 0 at offset 132.
  ASSERT_EQ(write_chart_file(merged), 0);
  EXPECT_FALSE(merged->header.flags & (CHART_MERGED | CHART_MERGED2));
  EXPECT_EQ(times_of(small), (std::vector<int32_t>{DAY0, DAY0 + 86400}));
  EXPECT_EQ(small->spare, 0);
  EXPECT_FLOAT_EQ(merged->header.prev_close, 41.5f);  // in memory, for the next write
  EXPECT_EQ(get32(root_.read("DATA/DC.dyd"), 132), 0u);
  merged->mqt = small->mqt = nullptr;
  free_chart_copy(merged);
  free_chart_copy(small);
  free(record);
}

TEST_F(PriceFileTest, FailedWriteLeavesTheOldFileAsItWas) {
  chart_rec* c = make_chart("FULL", TU_DAILY, {tbar(DAY0, 1)});
  ASSERT_EQ(write_chart_file(c), 0);
  std::string before = root_.read("DATA/FULL.dyd");
  free_chart_copy(c);

  std::vector<test_bar> many;
  // 5000 bars of 32 bytes come to 160000 bytes. That is well past the 64 KiB file-size limit set
  // below, so the later write must fail partway through.
  for (int i = 0; i < 5000; i++) many.push_back(tbar(DAY0 + i * 86400, (float)i));
  c = make_chart("FULL", TU_DAILY, many);
  c->header.time_unit = TU_1MIN;
  c->header.flags |= CHART_WRITE_ALL;
  mqt* record = (mqt*)calloc(1, sizeof(mqt));
  record->flags = MQT_1MIN_INIT | MQT_1MIN_WRITABLE;
  c->mqt = record;
  ASSERT_EQ(write_chart_file(c), 0);
  EXPECT_FALSE(record->flags & MQT_1MIN_WRITABLE);  // cleared before a 1-minute write
  before = root_.read("DATA/FULL.1min");

  // The file system refuses to grow any file past 64 KiB: the write stops
  // halfway, as on a full disk.
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  small.rlim_cur = 65536;
  // With SIGXFSZ ignored, going past RLIMIT_FSIZE makes the write return an error instead of
  // ending the test process. Both the limit and the handler are restored straight after the call.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int result = write_chart_file(c);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(result, 2);
  EXPECT_EQ(root_.read("DATA/FULL.1min"), before);
  EXPECT_NE(logged().find("write error in file:"), std::string::npos);
  EXPECT_NE(logged().find("CFileException::diskFull(13) for"), std::string::npos) << logged();
  EXPECT_TRUE(record->flags & MQT_1MIN_WRITABLE);  // the record's write-error mark
  std::vector<kv_dir_entry> left;
  kv_list_dir(root_.file("DATA/*").c_str(), &left, nullptr);
  EXPECT_EQ(left.size(), 2u);  // the two price files; no temporary file stays behind

  // No temporary file can be made at all: told with its cause, and the
  // mark stays so that the next one-minute write tries again.
  record->flags &= ~MQT_1MIN_WRITABLE;
  c->header.flags |= CHART_FORCE_WRITE;
  struct rlimit old_files;
  getrlimit(RLIMIT_NOFILE, &old_files);
  struct rlimit no_files = old_files;
  // Descriptors 0 to 2 are already open, so a limit of 3 leaves no descriptor free for the
  // temporary file.
  no_files.rlim_cur = 3;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &no_files), 0);
  result = write_chart_file(c);
  setrlimit(RLIMIT_NOFILE, &old_files);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(root_.read("DATA/FULL.1min"), before);
  EXPECT_NE(logged().find("CFileException::tooManyOpenFiles(4) for"), std::string::npos)
      << logged();
  EXPECT_TRUE(record->flags & MQT_1MIN_WRITABLE);
  c->mqt = nullptr;
  free(record);
  free_chart_copy(c);
}

// A written 1-minute chart seeds its record's one-minute state from the
// file's bars, through the live-quote hook, when that state was set up.
struct seen {
  // Records each call and sets the record's one-minute flags, so the test can check that the
  // record is left writable after seeding.
  static void init(mqt* record, chart_rec* chart) {
    calls.push_back({record, chart});
    record->flags |= MQT_1MIN_INIT | MQT_1MIN_WRITABLE;
  }
  static std::vector<std::pair<mqt*, chart_rec*>> calls;
};
// Static member storage, cleared at the start of each row.
std::vector<std::pair<mqt*, chart_rec*>> seen::calls;

TEST_F(PriceFileTest, WrittenMinuteChartSeedsItsRecordsOneMinuteState) {
  chart_load_hooks saved = g_chart_load_hooks;
  g_chart_load_hooks.init_mqt_from_1min = seen::init;
  mqt* record = (mqt*)calloc(1, sizeof(mqt));
  struct row {
    int unit;
    uint32_t record_flags;
    bool seeded;
  } rows[] = {
      {TU_1MIN, MQT_1MIN_INIT | MQT_1MIN_WRITABLE, true},
      {TU_1MIN, 0, false},  // not set up yet
      {TU_DAILY, MQT_1MIN_INIT | MQT_1MIN_WRITABLE, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.unit);
    seen::calls.clear();
    chart_rec* c = make_chart("SEED", r.unit, {tbar(DAY0 + 36000, 1), tbar(DAY0 + 36060, 2)});
    // Write-all writes every bar whatever the keep window.
    c->header.flags |= CHART_WRITE_ALL | CHART_MERGED;
    record->flags = r.record_flags;
    c->mqt = record;
    ASSERT_EQ(write_chart_file(c), 0);
    // Seeding needs both a one-minute chart and a record whose one-minute flags are already set. A
    // daily chart with the same flags is not seeded.
    if (r.seeded) {
      ASSERT_EQ(seen::calls.size(), 1u);
      EXPECT_EQ(seen::calls[0].first, record);
      EXPECT_EQ(seen::calls[0].second, c);
      EXPECT_TRUE(record->flags & MQT_1MIN_WRITABLE);
    } else {
      EXPECT_TRUE(seen::calls.empty());
    }
    c->mqt = nullptr;
    free_chart_copy(c);
  }
  free(record);
  g_chart_load_hooks = saved;
}

// ---- merging and duplicates ----------------------------------------------

TEST_F(PriceFileTest, MergeReplacesStoredBarsExceptByProvisionalOnes) {
  // The bar at 34290 is 30 seconds past a minute. It does not survive the merge, so close 99 is
  // not in the result.
  chart_rec* stored = make_chart(
      "MRG", TU_1MIN,
      {tbar(DAY0 + 34200, 1), tbar(DAY0 + 34260, 2), tbar(DAY0 + 34290, 99),  // not a whole minute
       tbar(DAY0 + 34320, 3)});
  strcpy(stored->header.description, "Stored");
  chart_rec* fetched = make_chart(
      "MRG", TU_1MIN,
      {tbar(DAY0 + 34260, 20, BAR_PROVISIONAL), tbar(DAY0 + 34320, 30), tbar(DAY0 + 34380, 40)});
  fetched->header.prev_close = 7.5f;
  fetched->header.history_date = 20240304;
  chart_alloc_log log = {};
  chart_rec* m = merge_bars(stored, fetched, &log, 0);
  ASSERT_NE(m, nullptr);
  std::vector<float> closes;
  for (int i = 0; i < m->header.bar_count; i++) closes.push_back(m->bars[i].close);
  EXPECT_EQ(closes, (std::vector<float>{1, 2, 30, 40}));
  // The description stays from the stored chart, while prev_close and history_date come from the
  // fetched one.
  EXPECT_STREQ(m->header.description, "Stored");
  EXPECT_FLOAT_EQ(m->header.prev_close, 7.5f);
  EXPECT_EQ(m->header.history_date, 20240304);
  EXPECT_EQ(m->header.last_time, 34380);
  // DAY0 falls on 2024-03-04. The last bar at DAY0+34380 gives last_time 34380.
  EXPECT_EQ(m->header.first_date, 20240304);
  EXPECT_TRUE(m->header.flags & CHART_BARS_CHANGED);
  EXPECT_EQ(m->spare, initial_bar_capacity(TU_1MIN) + 3);
  free_chart_copy(m);
}

TEST_F(PriceFileTest, MergeMatchesDailyBarsByDayAndTickBarsBySpan) {
  chart_rec* stored = make_chart("D", TU_DAILY, {tbar(DAY0, 1), tbar(DAY0 + 86400, 2)});
  chart_rec* fetched =
      make_chart("D", TU_DAILY, {tbar(DAY0 + 86400 + 3600, 20), tbar(DAY0 + 2 * 86400, 30)});
  chart_alloc_log log = {};
  chart_rec* m = merge_bars(stored, fetched, &log, 0);
  EXPECT_EQ(times_of(m), (std::vector<int32_t>{DAY0, DAY0 + 86400 + 3600, DAY0 + 2 * 86400}));
  free_chart_copy(m);

  // Reload drops the stored bars.
  stored = make_chart("D", TU_DAILY, {tbar(DAY0, 1)});
  fetched = make_chart("D", TU_DAILY, {tbar(DAY0 + 86400, 2)});
  // With CHART_REQ_RELOAD, none of the stored bars are kept, even on days the fetched chart lacks.
  m = merge_bars(stored, fetched, &log, CHART_REQ_RELOAD);
  EXPECT_EQ(times_of(m), std::vector<int32_t>{DAY0 + 86400});
  free_chart_copy(m);

  stored = make_chart("T", -110, {tbar(100, 1), tbar(200, 2), tbar(300, 3), tbar(400, 4)});
  // Fetched tick bars span 200 to 250. Stored bars inside that span (200) are replaced. Those
  // outside (100, 300, 400) are kept, and the result is sorted.
  fetched = make_chart("T", -110, {tbar(200, 20), tbar(250, 25)});
  m = merge_bars(stored, fetched, &log, 0);
  EXPECT_EQ(times_of(m), (std::vector<int32_t>{100, 200, 250, 300, 400}));
  free_chart_copy(m);

  // A stored file out of order loses no bar outside the fetched span.
  stored = make_chart("T", -110, {tbar(100, 1), tbar(300, 3), tbar(150, 2), tbar(400, 4)});
  fetched = make_chart("T", -110, {tbar(200, 20), tbar(250, 25)});
  m = merge_bars(stored, fetched, &log, 0);
  EXPECT_EQ(times_of(m), (std::vector<int32_t>{100, 150, 200, 250, 300, 400}));
  free_chart_copy(m);
}

TEST_F(PriceFileTest, DuplicatesGoInOnePassByTheKeepRule) {
  const uint32_t K = BAR_KEEP;
  struct {
    const char* what;
    std::vector<test_bar> in;
    std::vector<float> closes;
  } cases[] = {
      {"later wins without keep flag", {tbar(DAY0, 1), tbar(DAY0, 2)}, {2}},
      {"earlier with keep flag wins", {tbar(DAY0, 1, K), tbar(DAY0, 2)}, {1}},
      {"stable sort: first read stays first",
       {tbar(DAY0 + 86400, 5), tbar(DAY0, 1, K), tbar(DAY0, 2)},
       {1, 5}},
      {"run of three",
       {tbar(DAY0, 1), tbar(DAY0, 2), tbar(DAY0, 3), tbar(DAY0 + 86400, 4)},
       {3, 4}},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    chart_rec* c = make_chart("DUP", TU_DAILY, k.in);
    // The duplicate pass runs on the sorted chart, where the bars with equal times sit side by
    // side.
    sort_chart_bars(c);
    remove_duplicate_bars(c);
    std::vector<float> closes;
    for (int i = 0; i < c->header.bar_count; i++) closes.push_back(c->bars[i].close);
    EXPECT_EQ(closes, k.closes);
    // Each removed duplicate returns its slot, so count plus spare comes back to the initial
    // capacity.
    EXPECT_EQ(c->header.bar_count + c->spare, initial_bar_capacity(TU_DAILY));
    free_chart_copy(c);
  }
}

TEST_F(PriceFileTest, LoadWithFetchedBarsMergesAndWritesTheFile) {
  file_image f("LM", TU_DAILY);
  f.bar(tbar(DAY0, 1));
  f.bar(tbar(DAY0 + 86400, 2));
  root_.write("DATA/LM.dyd", f.sealed());
  chart_rec* fetched = make_chart("lm", TU_DAILY, {tbar(DAY0 + 2 * 86400, 3)});
  // Fetched bars merged with the two stored ones are written straight to DATA/LM.dyd.
  chart_rec* c = load_and_merge_chart("LM", fetched, TU_DAILY, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->header.bar_count, 3);
  EXPECT_EQ(file_times(root_.read("DATA/LM.dyd")),
            (std::vector<int32_t>{DAY0, DAY0 + 86400, DAY0 + 2 * 86400}))
      << logged();
  free_chart_data(c);

  fetched = make_chart("OTHER", TU_DAILY, {tbar(DAY0, 1)});
  // A fetched chart for another symbol is refused with a message, and no chart is returned.
  EXPECT_EQ(load_and_merge_chart("LM", fetched, TU_DAILY, 0), nullptr);
  EXPECT_NE(logged().find("Unmatched symbols"), std::string::npos);
}

TEST_F(PriceFileTest, StoredFileThatCannotBeReadIsNeverReplacedByFetchedBars) {
  struct {
    const char* what;
    int flip_bit_at;   // byte whose low bit flips after sealing, -1 none
    int claimed_exts;  // extension count written at 152, -1 as built
  } cases[] = {
      {"checksum one bit off", 20, -1},
      {"extension count beyond the file", -1, 4},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    file_image f("KEEP", TU_DAILY);
    for (int i = 0; i < 3; i++) f.bar(tbar(DAY0 + i * 86400, 10.0f + i));
    // The extension count of 4 points past the end of a file that holds only three bars after the
    // header.
    if (k.claimed_exts != -1) put32(f.bytes, 152, (uint32_t)k.claimed_exts);
    std::string bytes = f.sealed();
    if (k.flip_bit_at >= 0) bytes[k.flip_bit_at] ^= 1;
    root_.write("DATA/KEEP.dyd", bytes);

    chart_rec* fetched = make_chart("KEEP", TU_DAILY, {tbar(DAY0 + 5 * 86400, 15)});
    chart_rec* c = load_and_merge_chart("KEEP", fetched, TU_DAILY, 0);
    ASSERT_NE(c, nullptr);
    // Only the fetched bar makes up the chart. The stored bars could not be read, so none are
    // kept.
    EXPECT_EQ(times_of(c), std::vector<int32_t>{DAY0 + 5 * 86400});
    EXPECT_EQ(root_.read("DATA/KEEP.dyd"), bytes);
    // Marking the chart changed shows that even the release path leaves the unreadable file's
    // bytes alone.
    c->header.flags |= CHART_BARS_CHANGED;  // as after a live update
    free_chart_data(c);
    EXPECT_EQ(root_.read("DATA/KEEP.dyd"), bytes);
  }
}

TEST_F(PriceFileTest, MinuteChartOutsideTheMarketMapIsTrimmedOrOnlyItsFileIs) {
  market_rec* market = (market_rec*)calloc(1, sizeof(market_rec));
  // Minutes 570 to 959 of the day are the main session. That is seconds 34200 to 57599 of the day.
  for (int m = 570; m < 960; m++)  // 9:30 to 16:00
    market->minutes[m] = MINUTE_MAIN;
  mqt* record = (mqt*)calloc(1, sizeof(mqt));
  strcpy(record->symbol, "TM");
  record->market = market;
  record->users = 2;
  // 30000 falls at minute 500 and 57960 at minute 966, both outside the map. 34200 (minute 570)
  // and 57540 (minute 959) are inside it.
  std::vector<test_bar> bars = {tbar(DAY0 + 30000, 1), tbar(DAY0 + 34200, 2), tbar(DAY0 + 57540, 3),
                                tbar(DAY0 + 58000 - 40, 4)};

  // Extended hours asked for: the file is trimmed, the chart is not.
  chart_rec* fetched = make_chart("TM", TU_1MIN, bars);
  fetched->mqt = record;
  // With extended hours requested, the chart keeps all four bars while the file gets only the two
  // inside the map.
  chart_rec* c = load_and_merge_chart("TM", fetched, TU_1MIN, CHART_REQ_EXTENDED_HOURS);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->header.bar_count, 4);
  EXPECT_EQ(file_times(root_.read("DATA/TM.1min")),
            (std::vector<int32_t>{DAY0 + 34200, DAY0 + 57540}));

  int spare = c->spare;
  // Trimming returns 1 and drops the two outside bars. Their slots return to spare, and the
  // vacated slot just past the new count has its time cleared to 0.
  EXPECT_EQ(trim_to_market_hours(c), 1);
  EXPECT_EQ(times_of(c), (std::vector<int32_t>{DAY0 + 34200, DAY0 + 57540}));
  EXPECT_EQ(c->spare, spare + 2);
  EXPECT_EQ(c->bars[2].time, 0);
  c->mqt = nullptr;
  free_chart_data(c);

  c = make_chart("TM", TU_1MIN, bars);
  // Without a live-quote record there is no market map, so nothing is trimmed and the call returns
  // 0.
  EXPECT_EQ(trim_to_market_hours(c), 0);  // no live-quote record
  EXPECT_EQ(c->header.bar_count, 4);
  free_chart_copy(c);
  free(record);
  free(market);
}

// ---- chart list and extension files ---------------------------------------

TEST_F(PriceFileTest, ListedChartsAreFoundSharedAndFreed) {
  chart_rec* a = new_chart("AAA", TU_DAILY);
  chart_rec* b = new_chart("BBB", TU_DAILY);
  list_chart(a);
  list_chart(b);
  // Listing a chart already on the list leaves the list unchanged. New charts are added after the
  // ones already there.
  list_chart(a);  // once only
  EXPECT_EQ(g_chart_list, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, nullptr);
  // Lookup ignores the case of the symbol but needs the unit to match.
  EXPECT_EQ(find_listed_chart("aaa", TU_DAILY), a);
  EXPECT_EQ(find_listed_chart("AAA", TU_WEEKLY), nullptr);

  // A record linked to itself ends the walk instead of looping.
  b->next = b;
  EXPECT_EQ(find_listed_chart("CCC", TU_DAILY), nullptr);
  EXPECT_NE(logged().find("endless loop chart linkage"), std::string::npos);
  b->next = nullptr;

  // The listed-only request hands back the listed chart itself and counts one more reference.
  chart_rec* again = load_and_merge_chart("AAA", nullptr, TU_DAILY, CHART_REQ_LISTED_ONLY);
  EXPECT_EQ(again, a);
  EXPECT_EQ(a->references, 2);

  // The header of a listed chart is a header-only copy of the listed one.
  a->header.bar_count = 7;
  // The copy has CHART_HEADER_ONLY set and CHART_LISTED clear, so freeing it does not touch the
  // listed chart.
  chart_rec* h = get_chart_header("aaa", TU_DAILY, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h, a);
  EXPECT_EQ(h->header.bar_count, 7);
  EXPECT_EQ(h->header.flags & (CHART_HEADER_ONLY | CHART_LISTED), (uint32_t)CHART_HEADER_ONLY);
  free_chart_data(h);
  a->header.bar_count = 0;
  // The first free drops the count back to 1 and leaves the chart listed. The second free unlists
  // it, and the list head moves to b.
  free_chart_data(a);
  EXPECT_EQ(find_listed_chart("AAA", TU_DAILY), a);
  free_chart_data(a);
  EXPECT_EQ(find_listed_chart("AAA", TU_DAILY), nullptr);
  EXPECT_EQ(g_chart_list, b);
  free_chart_data(b);
  EXPECT_EQ(g_chart_list, nullptr);
}

TEST_F(PriceFileTest, ChartListDumpShowsTheChartsOfOneSymbolUnderTraceBit4) {
  chart_rec* a = new_chart("IBM", TU_DAILY);
  chart_rec* b = new_chart("MSFT", TU_DAILY);
  chart_rec* c = new_chart("IBM", TU_1MIN);
  list_chart(a);
  list_chart(b);
  list_chart(c);
  a->references = 3;
  a->counter2 = 2;
  a->sibling = c;
  uint32_t saved = g_trace_mask;

  g_trace_mask = 0x4;
  testing::internal::CaptureStderr();
  // With a chart given, the first line names it, then one line per chart of its symbol follows.
  // The u=3 and c=2 fields match references and counter2, and C: gives the sibling's address.
  dump_chart_list("L test", a);
  dump_chart_list("all", nullptr);
  g_trace_mask = 0x1;  // tracing on, but not the chart list
  dump_chart_list("off", nullptr);
  std::string out = testing::internal::GetCapturedStderr();
  g_trace_mask = saved;

  char pa[32], pc[32];
  // Addresses are printed in hex with at least eight digits, padded with zeros, the same way the
  // dump prints them.
  snprintf(pa, sizeof pa, "%08lx", (unsigned long)(uintptr_t)a);
  snprintf(pc, sizeof pc, "%08lx", (unsigned long)(uintptr_t)c);
  std::string one = std::string("L test: [") + pa + " IBM t=390]\n" + "  [" + pa +
                    " IBM t=390 m=0 u=3 c=2 C:" + pc + "]\n" + "  [" + pc +
                    " IBM t=1 m=0 u=1 c=0]\n";
  EXPECT_EQ(out.substr(0, one.size()), one);
  std::string rest = out.substr(one.size());
  // rfind with position 0 checks that the remaining output starts with the "all:" line of the
  // second dump.
  EXPECT_EQ(rest.rfind("all:\n", 0), 0u) << rest;
  EXPECT_NE(rest.find(" MSFT t=390 m=0 u=1 c=0]\n"), std::string::npos);
  EXPECT_EQ(rest.find("off"), std::string::npos);
  a->sibling = nullptr;
  a->references = 1;
  free_chart_data(a);
  free_chart_data(b);
  free_chart_data(c);
}

TEST_F(PriceFileTest, FreeingTheLastReferenceWritesAChangedChart) {
  struct {
    const char* symbol;
    uint32_t flags;
    bool written;
  } cases[] = {
      {"F4", CHART_BARS_CHANGED, true},
      {"F8", CHART_EXT_CHANGED, true},
      {"F100", CHART_MERGED, true},
      {"F200", CHART_MERGED2, true},
      {"FNONE", 0, false},
      {"FHDR", CHART_BARS_CHANGED | CHART_HEADER_ONLY, false},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.symbol);
    chart_rec* c = make_chart(k.symbol, TU_DAILY, {tbar(DAY0, 1), tbar(DAY0 + 86400, 2)});
    c->header.flags |= k.flags;
    if (!(k.flags & CHART_HEADER_ONLY))  // a header-only record is never listed
      list_chart(c);
    c->references = 2;
    std::string leaf = std::string("DATA/") + k.symbol + ".dyd";
    std::string path = root_.file(leaf.c_str());
    // With two references, the first free only drops the count to 1. The file must not exist yet.
    free_chart_data(c);  // one reference left: nothing happens
    EXPECT_FALSE(kv_file_exists(path.c_str()));
    free_chart_data(c);
    EXPECT_EQ(find_listed_chart(k.symbol, TU_DAILY), nullptr);
    ASSERT_EQ(kv_file_exists(path.c_str()), k.written);
    if (k.written)
      EXPECT_EQ(file_times(root_.read(leaf.c_str())), (std::vector<int32_t>{DAY0, DAY0 + 86400}));
  }
}

TEST_F(PriceFileTest, MergingOntoAListedChartLeavesItIntact) {
  chart_rec* listed = make_chart("LS", TU_DAILY, {tbar(DAY0, 1)});
  ASSERT_NE(add_chart_extension(listed), nullptr);
  list_chart(listed);
  chart_rec* fetched = make_chart("LS", TU_DAILY, {tbar(DAY0 + 86400, 2)});
  // The chart is already listed, so the merge builds a new chart with two bars instead of changing
  // the listed one. The listed chart's references stay at 1.
  chart_rec* merged = load_and_merge_chart("LS", fetched, TU_DAILY, 0);
  ASSERT_NE(merged, nullptr);
  EXPECT_NE(merged, listed);
  EXPECT_EQ(merged->header.bar_count, 2);
  EXPECT_EQ(listed->references, 1);
  EXPECT_EQ(listed->header.bar_count, 1);
  ASSERT_NE(merged->extensions, nullptr);
  EXPECT_NE(merged->extensions, listed->extensions);  // a copy, freed with its chart
  free_chart_data(merged);
  free_chart_data(listed);
  EXPECT_EQ(g_chart_list, nullptr);
}

TEST_F(PriceFileTest, AllocationLogHoldsThreeRecordsAndFreesThemOnFailure) {
  chart_alloc_log log = {};
  chart_rec* a = chart_log_alloc(&log);
  chart_rec* b = chart_log_alloc(&log);
  ASSERT_NE(chart_log_alloc(&log), nullptr);
  // The log has three slots. A fourth allocation returns null and logs that the log is full.
  EXPECT_EQ(chart_log_alloc(&log), nullptr);
  EXPECT_NE(logged().find("chart allocation log is full"), std::string::npos);
  chart_log_release(&log, a);
  EXPECT_EQ(log.slot[0], nullptr);
  // Releasing a chart whose slot is already empty logs that the chart is not in the log.
  chart_log_release(&log, a);
  EXPECT_NE(logged().find("chart not listed in log"), std::string::npos);
  // b is given bars so that the failure path has a record with bar storage to free. Both remaining
  // slots must be empty afterwards.
  b->bars = (chart_bar*)calloc(4, sizeof(chart_bar));
  chart_log_fail(&log, __FILE__, __LINE__, "can't allocate mem", "SYM");
  EXPECT_EQ(log.slot[1], nullptr);
  EXPECT_EQ(log.slot[2], nullptr);
  EXPECT_NE(logged().find("can't allocate mem"), std::string::npos);
}

TEST_F(PriceFileTest, ChartReleasesItsLiveQuoteRecordAndLeavesItsChain) {
  // The record has two users, one for each chart. The minute chart heads the record's intraday
  // chain and the 5-unit chart is its sibling.
  mqt* record = create_multiquote_struct("LQ");
  record->users = 2;
  chart_rec* one = new_chart("LQ", TU_1MIN);
  chart_rec* two = new_chart("LQ", 5);
  one->mqt = two->mqt = record;
  record->intraday_charts = one;
  one->sibling = two;
  list_chart(one);
  list_chart(two);
  // Freeing the chain head moves the chain to its sibling and drops the user count to 1.
  free_chart_data(one);
  EXPECT_EQ(record->intraday_charts, two);
  EXPECT_EQ(record->users, 1);
  free_chart_data(two);  // the last user frees the record
  EXPECT_EQ(g_chart_list, nullptr);
}

TEST_F(PriceFileTest, IntradayExtensionsLiveInTheIextFile) {
  mqt* record = create_multiquote_struct("IX");
  chart_rec* c = new_chart("IX", TU_1MIN);
  // A minute chart without a live-quote record cannot take an extension, because intraday blocks
  // are kept on the record.
  EXPECT_EQ(add_chart_extension(c), nullptr);  // no record
  c->mqt = record;
  chart_extension* e = add_chart_extension(c);
  ASSERT_NE(e, nullptr);
  memset(e->block, 0x33, sizeof e->block);
  EXPECT_EQ(record->iext_count, 1);
  EXPECT_TRUE(record->flags & MQT_EXT_CHANGED);
  // The block goes on the record's chain and is counted there, so the chart's own extension list
  // stays empty.
  EXPECT_EQ(c->extensions, nullptr);
  EXPECT_EQ(write_iext_file(record), 1);
  std::string f = root_.read("DATA/IX.iext");
  // One 128-byte block with its link word stored as 0. Its data starts at byte 4.
  ASSERT_EQ(f.size(), 128u);
  EXPECT_EQ(get32(f, 0), 0u);
  EXPECT_EQ((uint8_t)f[4], 0x33);

  EXPECT_EQ(read_iext_file(record), 1);
  EXPECT_EQ(record->iext_count, 1);
  EXPECT_EQ(record->iext_chain->block[0], 0);
  EXPECT_EQ(record->iext_chain->block[100], 0x33);

  // A file that is not whole blocks is refused.
  root_.write("DATA/IX.iext", std::string(200, 'z'));
  EXPECT_EQ(read_iext_file(record), 0);
  EXPECT_EQ(record->iext_count, 1);

  // Deleting the last block deletes the file when it is written.
  EXPECT_EQ(delete_chart_extension(c, record->iext_chain), 1);
  EXPECT_EQ(write_iext_file(record), 1);
  EXPECT_FALSE(kv_file_exists(root_.file("DATA/IX.iext").c_str()));
  free_chart_data(c);  // releases the record
}

}  // namespace
