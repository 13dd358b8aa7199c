// The window settings record as stored in page layouts and favourites.
#include "data/chartsettings.h"

#include "data/chartheader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A pattern of i*37+11 (kept to a byte) gives neighbouring bytes different values, so a field read
// or written at the wrong offset or width shows up. For example, byte 0 is 11, byte 1 is 48 and
// byte 7 is 270-256=14. Checking every byte also covers bytes that no named field holds.
TEST(ChartSettings, ImageOfVariedBytesRoundTripsUnnamedBytesIncluded) {
  uint8_t image[CHART_SETTINGS_SIZE];
  for (int i = 0; i < CHART_SETTINGS_SIZE; i++) image[i] = (uint8_t)(i * 37 + 11);
  // Encode always writes zero here, so the source image must hold zero too, or the byte-by-byte
  // comparison below fails at 556.
  put_le32(image + 556, 0);  // the saved-columns address is never stored
  ChartSettings s;
  decode_chart_settings(image, &s);
  uint8_t out[CHART_SETTINGS_SIZE];
  // A fill byte that encode never produces means any byte encode leaves unwritten fails the
  // comparison instead of matching by chance.
  memset(out, 0xEE, sizeof out);
  encode_chart_settings(&s, out);
  for (int i = 0; i < CHART_SETTINGS_SIZE; i++) ASSERT_EQ(out[i], image[i]) << "byte " << i;

  // Fields land where the stored image has them.
  EXPECT_EQ((uint32_t)s.chart_id, get_le32(image + 4));
  EXPECT_EQ(s.bg_color, get_le32(image + 140));
  EXPECT_EQ(s.text_color2, get_le32(image + 148));
  // Only the low 16 bits at 276 feed line_width; the next test shows the high half at 278 is still
  // carried through.
  EXPECT_EQ((uint16_t)s.line_width, get_le16(image + 276));
  EXPECT_EQ(s.display_flags, get_le32(image + 280));
  EXPECT_EQ((uint16_t)s.days_back, get_le16(image + 312));
  EXPECT_EQ((uint32_t)s.rect_slots[0], get_le32(image + 344));
  EXPECT_EQ((uint32_t)s.m_nFirst, get_le32(image + 536));
  // Decode leaves no address in items; with zero stored at 556 it stays null.
  EXPECT_EQ(s.items, nullptr);
}

// The columns pointer is local to the test and cannot be stored, so 556 reads back zero, while the
// count of 4 still lands at 552.
TEST(ChartSettings, AnAddressInMemoryIsStoredAsZero) {
  ChartSettings s;
  default_chart_settings(&s, 20260102);
  int columns[4];
  s.items = columns;
  s.item_count = 4;
  s.items_word = 0xDEADBEEF;
  uint8_t out[CHART_SETTINGS_SIZE];
  encode_chart_settings(&s, out);
  EXPECT_EQ(get_le32(out + 556), 0u);
  EXPECT_EQ(get_le32(out + 552), 4u);
}

// 0x00010003 splits into line_width 3 and a high half of 1, and encode writes that high half back
// unchanged.
TEST(ChartSettings, WidthWrittenAsThirtyTwoBitsReadsItsLowHalf) {
  uint8_t image[CHART_SETTINGS_SIZE] = {};
  put_le32(image + 276, 0x00010003);
  ChartSettings s;
  decode_chart_settings(image, &s);
  EXPECT_EQ(s.line_width, 3);
  uint8_t out[CHART_SETTINGS_SIZE];
  encode_chart_settings(&s, out);
  EXPECT_EQ(get_le32(out + 276), 0x00010003u);  // the high half is carried
}

// The value passed to default_chart_settings comes back at 216; any byte not set below must be
// zero.
TEST(ChartSettings, DefaultTemplateWritesItsTableAndZerosElsewhere) {
  ChartSettings s;
  default_chart_settings(&s, 20261210);
  uint8_t out[CHART_SETTINGS_SIZE];
  encode_chart_settings(&s, out);
  std::vector<uint8_t> expect(CHART_SETTINGS_SIZE, 0);
  auto w32 = [&](int off, uint32_t v) { put_le32(expect.data() + off, v); };
  expect[76] = '*';
  w32(140, 0xFFFFFF);
  w32(156, 0x969696);
  w32(160, 0x969696);
  w32(196, 390);
  w32(216, 20261210);
  w32(220, 0x00FF00);
  w32(224, 0x0000FF);
  w32(236, 0xFF0000);
  w32(240, 0x4080FF);
  w32(244, 0xFF0000);
  w32(248, 0xFFFF00);
  w32(252, 1);
  put_le16(expect.data() + 276, 1);
  w32(284, 0xFFFF00);
  for (int off : {288, 296, 304}) w32(off, 0x00FFFF);
  for (int off : {292, 300}) w32(off, 0xFF0000);
  for (int off : {360, 444, 520}) w32(off, 1);
  w32(448, 12);
  w32(452, 18);
  w32(456, 32);
  w32(536, 0xFFFFFFFF);
  w32(540, 0xFFFFFFFF);
  w32(580, 2);
  for (int i = 0; i < CHART_SETTINGS_SIZE; i++) ASSERT_EQ(out[i], expect[i]) << "byte " << i;
}

// Filling the symbol and all bytes before it with 'A' leaves the field without a terminator, so
// the 31 characters in the 32-byte output show the copy is bounded.
TEST(ChartSettings, TextFillingItsFieldIsReadBounded) {
  ChartSettings s;
  memset(&s, 'A', sizeof s.symbol + offsetof(ChartSettings, symbol));
  char out[32];
  chart_settings_text(s.symbol, sizeof s.symbol, out);
  EXPECT_EQ(strlen(out), 31u);
}

}  // namespace
