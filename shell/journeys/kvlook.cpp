// The eyes of the user journeys: lists the windows on the X display, takes
// pictures of the screen and reads them as a user reads the screen (where
// the rows of a menu are, whether a part of a window shows anything).  It
// sends no input; the journeys type and click through xdotool.
//
//   kvlook windows             every shown top-level window, bottom to top:
//                              "ID X Y W H override|normal NAME"
//   kvlook shot OUT.png        the whole screen as a PNG
//   kvlook rows PNG X Y W H    the bands of ink in a rectangle, top to bottom:
//                              "item|line Y0 Y1 DARK" (a line is a thin rule
//                              across the rectangle, as a menu separator;
//                              DARK the grey level 0-255 of the band's darkest
//                              pixel: black text near 0, greyed text light)
//   kvlook cols PNG X Y W H    the same across: "X0 X1", gaps under 6 pixels
//                              joined (the letters of one word)
//   kvlook menubar PNG X Y W   a window's menu bar, whose top edge is at Y:
//                              "Y0 Y1" of the bar, then "X0 X1" of each title
//   kvlook span PNG X Y        "X Y W H": the rectangle of one colour around
//                              the point, followed along its row and column
//                              (an empty work area)
//   kvlook ink PNG X Y W H     "COLOURS PERMILLE": how many colours the
//                              rectangle holds and how many of its pixels in
//                              a thousand differ from its commonest colour
//   kvlook settle MS           waits until two pictures of the screen a tenth
//                              of a second apart differ at most in a strip 4
//                              pixels wide (a blinking text cursor); exit
//                              code 1 when the screen still changes after MS
//   kvlook change A.png X Y W H MS   waits until the screen differs from the
//                              picture in the rectangle by more than such a
//                              strip: "X Y W H" of the bulk of the change
//                              (a window that opened); 1 after MS
//   kvlook diff A.png B.png X Y W H   "PERMILLE X Y W H": pixels in a
//                              thousand that differ, and the box around them
//   kvlook match A.png X Y W H PAGE.png   how far a printed page shows the
//                              picture in A's rectangle: the box of the ink
//                              of each, the page's scaled onto A's;
//                              "PERMILLE" of the inked pixels of either
//                              with no ink within a pixel in the other
//   kvlook pixel PNG X Y [H]   "RRGGBB": the colour of one pixel (a line
//                              drawn in a colour that says what it is);
//                              with H, "Y RRGGBB" for each of H pixels down
//   kvlook glyphs PNG X Y W H SCALE OUT.png   the rectangle as black ink
//                              on white, SCALE times as large, with a white
//                              margin: for a text reader (tesseract), which
//                              misreads small coloured text on a tinted cell
//
// Ink is a pixel whose colour differs from the rectangle's commonest colour
// (its background) by more than a faint anti-aliased edge does.
// Qt first: the X11 headers define names (Status, None) that Qt's use.
#include <QImage>
#include <QSysInfo>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: kvlook windows | shot OUT.png | settle MS | change PNG X Y W H MS |"
               " rows|cols|ink PNG X Y W H |"
               " menubar PNG X Y W | span PNG X Y | pixel PNG X Y [H] |"
               " diff A.png B.png X Y W H | match A.png X Y W H PAGE.png |"
               " glyphs PNG X Y W H SCALE OUT.png\n");
  return 2;
}

Display* open_display() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) std::fprintf(stderr, "kvlook: cannot open display %s\n", getenv("DISPLAY"));
  return dpy;
}

int list_windows() {
  Display* dpy = open_display();
  if (!dpy) return 1;
  Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return 1;
  for (unsigned i = 0; i < count; i++) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
    if (a.width <= 1 || a.height <= 1) continue;
    char* name = nullptr;
    XFetchName(dpy, children[i], &name);
    std::printf("%lu %d %d %d %d %s %s\n", children[i], a.x, a.y, a.width, a.height,
                a.override_redirect ? "override" : "normal", name ? name : "");
    if (name) XFree(name);
  }
  if (children) XFree(children);
  XCloseDisplay(dpy);
  return 0;
}

QImage grab(Display* dpy) {
  XWindowAttributes a;
  XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &a);
  XImage* x = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, unsigned(a.width), unsigned(a.height),
                        AllPlanes, ZPixmap);
  if (!x) return QImage();
  QImage img(a.width, a.height, QImage::Format_RGB32);
  // A 24-bit screen comes as 32-bit pixels in this machine's byte order,
  // the layout of the picture's rows: copied row by row.  Anything else
  // pixel by pixel.
  const bool same_layout = x->bits_per_pixel == 32 && x->red_mask == 0xFF0000 &&
                           x->green_mask == 0xFF00 && x->blue_mask == 0xFF &&
                           x->byte_order == (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst);
  for (int y = 0; y < a.height; y++) {
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    if (same_layout) {
      const auto* row = reinterpret_cast<const uint32_t*>(x->data + long(y) * x->bytes_per_line);
      for (int col = 0; col < a.width; col++) line[col] = 0xFF000000u | (row[col] & 0xFFFFFF);
    } else {
      for (int col = 0; col < a.width; col++)
        line[col] = 0xFF000000u | unsigned(XGetPixel(x, col, y) & 0xFFFFFF);
    }
  }
  XDestroyImage(x);
  return img;
}

int shot(const char* out) {
  Display* dpy = open_display();
  if (!dpy) return 1;
  QImage img = grab(dpy);
  XCloseDisplay(dpy);
  // The fastest compression of zlib (quality 80 is its level 1): a screen
  // of flat colours packs nearly as well, at a fraction of the default's
  // time, and a journey takes hundreds of pictures.
  if (img.isNull() || !img.save(QString::fromLocal8Bit(out), "PNG", 80)) {
    std::fprintf(stderr, "kvlook: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

struct Rect {
  int x, y, w, h;
};

bool load(const char* path, QImage* img) {
  if (!img->load(QString::fromLocal8Bit(path))) {
    std::fprintf(stderr, "kvlook: cannot read %s\n", path);
    return false;
  }
  *img = img->convertToFormat(QImage::Format_RGB32);
  return true;
}

// The rectangle cut to the picture; false when nothing of it is inside.
bool clip(const QImage& img, Rect* r) {
  int x1 = std::min(r->x + r->w, img.width()), y1 = std::min(r->y + r->h, img.height());
  r->x = std::max(r->x, 0);
  r->y = std::max(r->y, 0);
  r->w = x1 - r->x;
  r->h = y1 - r->y;
  return r->w > 0 && r->h > 0;
}

QRgb background(const QImage& img, const Rect& r) {
  std::map<QRgb, int> seen;
  for (int y = r.y; y < r.y + r.h; y++)
    for (int x = r.x; x < r.x + r.w; x++) seen[img.pixel(x, y) & 0xFFFFFF]++;
  QRgb best = 0;
  int most = -1;
  for (auto& [c, n] : seen)
    if (n > most) most = n, best = c;
  return best;
}

bool is_ink(QRgb p, QRgb bg) {
  int d = std::abs(qRed(p) - qRed(bg)) + std::abs(qGreen(p) - qGreen(bg)) +
          std::abs(qBlue(p) - qBlue(bg));
  return d > 60;
}

struct Band {
  int top, bottom, dark;
  bool line;
};

int rows(const QImage& img, Rect r) {
  QRgb bg = background(img, r);
  std::vector<int> ink(size_t(r.h), 0);
  for (int y = 0; y < r.h; y++)
    for (int x = r.x; x < r.x + r.w; x++)
      if (is_ink(img.pixel(x, r.y + y), bg)) ink[size_t(y)]++;
  std::vector<Band> bands;
  int y = 0;
  while (y < r.h) {
    if (!ink[size_t(y)]) {
      y++;
      continue;
    }
    int top = y, widest = 0, dark = 255;
    for (; y < r.h && ink[size_t(y)]; y++) {
      widest = std::max(widest, ink[size_t(y)]);
      for (int x = r.x; x < r.x + r.w; x++) dark = std::min(dark, qGray(img.pixel(x, r.y + y)));
    }
    // A rule is at most 3 pixels high and crosses most of the rectangle.
    bool line = y - top <= 3 && widest * 10 >= r.w * 6;
    // An underlined letter (a menu's mnemonic) lies a pixel or two under
    // its text: one band with it.
    if (!line && !bands.empty() && !bands.back().line && top - bands.back().bottom <= 3 &&
        (y - top <= 2 || bands.back().bottom - bands.back().top <= 1)) {
      bands.back().bottom = y - 1;
      bands.back().dark = std::min(bands.back().dark, dark);
      continue;
    }
    bands.push_back({top, y - 1, dark, line});
  }
  for (const Band& b : bands)
    std::printf("%s %d %d %d\n", b.line ? "line" : "item", r.y + b.top, r.y + b.bottom, b.dark);
  return 0;
}

int cols(const QImage& img, Rect r, QRgb bg) {
  std::vector<bool> ink(size_t(r.w), false);
  for (int x = 0; x < r.w; x++)
    for (int y = r.y; y < r.y + r.h && !ink[size_t(x)]; y++)
      ink[size_t(x)] = is_ink(img.pixel(r.x + x, y), bg);
  int x = 0, start = -1, last = -1;
  for (; x < r.w; x++) {
    if (!ink[size_t(x)]) continue;
    if (start >= 0 && x - last > 6) {
      std::printf("%d %d\n", r.x + start, r.x + last);
      start = -1;
    }
    if (start < 0) start = x;
    last = x;
  }
  if (start >= 0) std::printf("%d %d\n", r.x + start, r.x + last);
  return 0;
}

// The bar is as high as the empty end of its row is: the colour at its right
// end, followed down.
int menubar(const QImage& img, Rect r) {
  int x = r.x + r.w - 3;
  QRgb bg = img.pixel(x, r.y) & 0xFFFFFF;
  int h = 1;
  while (h < 60 && r.y + h < img.height() && (img.pixel(x, r.y + h) & 0xFFFFFF) == bg) h++;
  std::printf("%d %d\n", r.y, r.y + h - 1);
  return cols(img, {r.x, r.y, r.w - 3, h}, bg);
}

int span(const QImage& img, int x, int y) {
  QRgb c = img.pixel(x, y);
  int x0 = x, x1 = x, y0 = y, y1 = y;
  while (x0 > 0 && img.pixel(x0 - 1, y) == c) x0--;
  while (x1 + 1 < img.width() && img.pixel(x1 + 1, y) == c) x1++;
  while (y0 > 0 && img.pixel(x, y0 - 1) == c) y0--;
  while (y1 + 1 < img.height() && img.pixel(x, y1 + 1) == c) y1++;
  std::printf("%d %d %d %d\n", x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  return 0;
}

int ink(const QImage& img, Rect r) {
  QRgb bg = background(img, r);
  std::map<QRgb, int> seen;
  long differ = 0;
  for (int y = r.y; y < r.y + r.h; y++)
    for (int x = r.x; x < r.x + r.w; x++) {
      QRgb p = img.pixel(x, y) & 0xFFFFFF;
      seen[p]++;
      if (is_ink(p, bg)) differ++;
    }
  std::printf("%zu %ld\n", seen.size(), differ * 1000 / (long(r.w) * r.h));
  return 0;
}

// The box around the pixels in which the pictures differ inside r; false
// when none does.
bool changed_box(const QImage& a, const QImage& b, Rect r, Rect* box, long* count) {
  long differ = 0;
  int x0 = r.x + r.w, y0 = r.y + r.h, x1 = -1, y1 = -1;
  for (int y = r.y; y < r.y + r.h; y++) {
    const QRgb* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = r.x; x < r.x + r.w; x++)
      if ((la[x] & 0xFFFFFF) != (lb[x] & 0xFFFFFF)) {
        differ++;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  }
  *box = differ ? Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1} : Rect{0, 0, 0, 0};
  if (count) *count = differ;
  return differ > 0;
}

using Clock = std::chrono::steady_clock;

int settle(long ms) {
  Display* dpy = open_display();
  if (!dpy) return 1;
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  QImage last = grab(dpy);
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QImage now = grab(dpy);
    Rect box;
    if (now.size() == last.size() && (!changed_box(last, now, {0, 0, now.width(), now.height()}, &box, nullptr) || box.w <= 4))
      return 0;
    last = now;
  }
  return 1;
}

// The box of the bulk of a change: the rows and columns in which at least a
// third as many pixels changed as in the most changed one.  A window that
// opened is that box; the title bar of the window it put behind, which
// changes its colour, is not.
Rect bulk_box(const QImage& a, const QImage& b, Rect r) {
  std::vector<int> per_col(size_t(r.w), 0), per_row(size_t(r.h), 0);
  for (int y = 0; y < r.h; y++) {
    const QRgb* la = reinterpret_cast<const QRgb*>(a.constScanLine(r.y + y));
    const QRgb* lb = reinterpret_cast<const QRgb*>(b.constScanLine(r.y + y));
    for (int x = 0; x < r.w; x++)
      if ((la[r.x + x] & 0xFFFFFF) != (lb[r.x + x] & 0xFFFFFF)) per_col[size_t(x)]++, per_row[size_t(y)]++;
  }
  auto span_of = [](const std::vector<int>& v, int* lo, int* hi) {
    int most = *std::max_element(v.begin(), v.end());
    *lo = -1;
    for (int i = 0; i < int(v.size()); i++)
      if (most && v[size_t(i)] * 3 >= most) {
        if (*lo < 0) *lo = i;
        *hi = i;
      }
  };
  int x0, x1 = 0, y0, y1 = 0;
  span_of(per_col, &x0, &x1);
  span_of(per_row, &y0, &y1);
  if (x0 < 0 || y0 < 0) return {0, 0, 0, 0};
  return {r.x + x0, r.y + y0, x1 - x0 + 1, y1 - y0 + 1};
}

int change(const QImage& before, Rect r, long ms) {
  Display* dpy = open_display();
  if (!dpy) return 1;
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  do {
    QImage now = grab(dpy);
    Rect box;
    if (now.size() == before.size() && changed_box(before, now, r, &box, nullptr) && box.w > 4) {
      box = bulk_box(before, now, r);
      std::printf("%d %d %d %d\n", box.x, box.y, box.w, box.h);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < end);
  return 1;
}

int diff(const QImage& a, const QImage& b, Rect r) {
  Rect box;
  long count;
  changed_box(a, b, r, &box, &count);
  std::printf("%ld %d %d %d %d\n", count * 1000 / (long(r.w) * r.h), box.x, box.y, box.w, box.h);
  return 0;
}

// The box around the ink of r.
Rect ink_box(const QImage& img, Rect r) {
  QRgb bg = background(img, r);
  int x0 = r.x + r.w, y0 = r.y + r.h, x1 = -1, y1 = -1;
  for (int y = r.y; y < r.y + r.h; y++)
    for (int x = r.x; x < r.x + r.w; x++)
      if (is_ink(img.pixel(x, y), bg))
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  return x1 < 0 ? Rect{0, 0, 0, 0} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

int match(const QImage& screen, Rect r, const QImage& page) {
  Rect a = ink_box(screen, r), b = ink_box(page, {0, 0, page.width(), page.height()});
  if (a.w < 2 || b.w < 2) {
    std::printf("1000\n");
    return 0;
  }
  QImage scaled =
      page.copy(b.x, b.y, b.w, b.h).scaled(a.w, a.h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  QImage own = screen.copy(a.x, a.y, a.w, a.h);
  QRgb bg_a = background(own, {0, 0, a.w, a.h}), bg_b = background(scaled, {0, 0, a.w, a.h});
  auto inked = [](const QImage& img, QRgb bg, int x, int y) {
    return x >= 0 && y >= 0 && x < img.width() && y < img.height() && is_ink(img.pixel(x, y), bg);
  };
  auto near = [&](const QImage& img, QRgb bg, int x, int y) {
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++)
        if (inked(img, bg, x + dx, y + dy)) return true;
    return false;
  };
  long inked_pixels = 0, alone = 0;
  for (int y = 0; y < a.h; y++)
    for (int x = 0; x < a.w; x++) {
      bool in_a = inked(own, bg_a, x, y), in_b = inked(scaled, bg_b, x, y);
      if (!in_a && !in_b) continue;
      inked_pixels++;
      if ((in_a && !near(scaled, bg_b, x, y)) || (in_b && !near(own, bg_a, x, y))) alone++;
    }
  std::printf("%ld\n", inked_pixels ? alone * 1000 / inked_pixels : 1000);
  return 0;
}

// The program draws its texts unsmoothed and fully hinted, 8 to 11 pixels
// high, where a 5 differs from a 6 by one pixel; a text reader trained on
// print misreads them as they are.  So ink is taken by its distance from
// the background (green, red or grey text on any cell comes out black),
// scaled up smoothly, softened over a pixel of the scaled picture and only
// then cut to black and white: the strokes come out round and whole, as a
// reader expects them, and touching letters keep their shapes.
int glyphs(const QImage& img, Rect r, int scale, const char* out) {
  QRgb bg = background(img, r);
  QImage dist(r.w, r.h, QImage::Format_Grayscale8);
  for (int y = 0; y < r.h; y++) {
    uchar* line = dist.scanLine(y);
    for (int x = 0; x < r.w; x++) {
      QRgb p = img.pixel(r.x + x, r.y + y);
      int d = std::abs(qRed(p) - qRed(bg)) + std::abs(qGreen(p) - qGreen(bg)) +
              std::abs(qBlue(p) - qBlue(bg));
      line[x] = uchar(255 - std::min(255, d * 2));
    }
  }
  QImage big = dist.scaled(r.w * scale, r.h * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // Two passes of a 3-pixel box, across and down.
  const int w = big.width(), h = big.height();
  std::vector<int> v(size_t(w) * h);
  for (int pass = 0; pass < 2; pass++) {
    for (int y = 0; y < h; y++) {
      const uchar* line = big.constScanLine(y);
      for (int x = 0; x < w; x++) {
        int sum = 0, n = 0;
        for (int k = std::max(x - 1, 0); k <= std::min(x + 1, w - 1); k++) sum += line[k], n++;
        v[size_t(y) * w + x] = sum / n;
      }
    }
    for (int y = 0; y < h; y++) {
      uchar* line = big.scanLine(y);
      for (int x = 0; x < w; x++) {
        int sum = 0, n = 0;
        for (int k = std::max(y - 1, 0); k <= std::min(y + 1, h - 1); k++) sum += v[size_t(k) * w + x], n++;
        line[x] = uchar(sum / n);
      }
    }
  }
  const int margin = 10 * scale;
  QImage page(w + 2 * margin, h + 2 * margin, QImage::Format_Grayscale8);
  page.fill(255);
  for (int y = 0; y < h; y++) {
    const uchar* from = big.constScanLine(y);
    uchar* to = page.scanLine(y + margin) + margin;
    for (int x = 0; x < w; x++) to[x] = from[x] < 160 ? 0 : 255;
  }
  if (!page.save(QString::fromLocal8Bit(out), "PNG")) {
    std::fprintf(stderr, "kvlook: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

bool parse_rect(char** argv, Rect* r) {
  char* end;
  int* v[4] = {&r->x, &r->y, &r->w, &r->h};
  for (int i = 0; i < 4; i++) {
    *v[i] = int(strtol(argv[i], &end, 10));
    if (*end || end == argv[i]) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* cmd = argv[1];
  Rect r;
  QImage img;
  if (!strcmp(cmd, "windows") && argc == 2) return list_windows();
  if (!strcmp(cmd, "shot") && argc == 3) return shot(argv[2]);
  if (!strcmp(cmd, "settle") && argc == 3) return settle(atol(argv[2]));
  if (!strcmp(cmd, "change") && argc == 8) {
    if (!parse_rect(argv + 3, &r)) return usage();
    if (!load(argv[2], &img) || !clip(img, &r)) return 1;
    return change(img, r, atol(argv[7]));
  }
  if (!strcmp(cmd, "diff") && argc == 8) {
    QImage other;
    if (!parse_rect(argv + 4, &r)) return usage();
    if (!load(argv[2], &img) || !load(argv[3], &other)) return 1;
    if (img.size() != other.size() || !clip(img, &r)) return 1;
    return diff(img, other, r);
  }
  if (!strcmp(cmd, "match") && argc == 8) {
    QImage page;
    if (!parse_rect(argv + 3, &r)) return usage();
    if (!load(argv[2], &img) || !load(argv[7], &page) || !clip(img, &r)) return 1;
    return match(img, r, page);
  }
  if (!strcmp(cmd, "menubar") && argc == 6) {
    char* four[4] = {argv[3], argv[4], argv[5], const_cast<char*>("1")};
    if (!parse_rect(four, &r)) return usage();
    if (!load(argv[2], &img)) return 1;
    if (!clip(img, &r)) return 1;
    return menubar(img, r);
  }
  if (!strcmp(cmd, "span") && argc == 5) {
    char* four[4] = {argv[3], argv[4], const_cast<char*>("1"), const_cast<char*>("1")};
    if (!parse_rect(four, &r)) return usage();
    if (!load(argv[2], &img)) return 1;
    if (!clip(img, &r)) return 1;
    return span(img, r.x, r.y);
  }
  if (!strcmp(cmd, "pixel") && (argc == 5 || argc == 6)) {
    char* four[4] = {argv[3], argv[4], const_cast<char*>("1"),
                     argc == 6 ? argv[5] : const_cast<char*>("1")};
    if (!parse_rect(four, &r)) return usage();
    if (!load(argv[2], &img)) return 1;
    if (!clip(img, &r)) return 1;
    if (argc == 5) {
      std::printf("%06X\n", unsigned(img.pixel(r.x, r.y) & 0xFFFFFF));
      return 0;
    }
    for (int y = r.y; y < r.y + r.h; y++)
      std::printf("%d %06X\n", y, unsigned(img.pixel(r.x, y) & 0xFFFFFF));
    return 0;
  }
  if (!strcmp(cmd, "glyphs") && argc == 9) {
    int scale = atoi(argv[7]);
    if (!parse_rect(argv + 3, &r) || scale < 1 || scale > 16) return usage();
    if (!load(argv[2], &img) || !clip(img, &r)) return 1;
    return glyphs(img, r, scale, argv[8]);
  }
  if (argc != 7 || !parse_rect(argv + 3, &r)) return usage();
  if (!load(argv[2], &img)) return 1;
  if (!clip(img, &r)) {
    std::fprintf(stderr, "kvlook: the rectangle is outside the picture\n");
    return 1;
  }
  if (!strcmp(cmd, "rows")) return rows(img, r);
  if (!strcmp(cmd, "cols")) return cols(img, r, background(img, r));
  if (!strcmp(cmd, "ink")) return ink(img, r);
  return usage();
}
