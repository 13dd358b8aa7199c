#include "qtplatform/printing.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <sys/statvfs.h>

void kv_printer_to_pdf(QPrinter& printer, const QString& path, bool grey) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setColorMode(grey ? QPrinter::GrayScale : QPrinter::Color);
}

KvRect kv_printable_rect(QPrinter& printer) {
  QRect r = printer.pageLayout().paintRectPixels(printer.resolution());
  return KvRect(0, 0, r.width(), r.height());
}

// A PDF file is whole when its end-of-file mark is in its last bytes: the
// writer puts it there last, so a file cut short (a full disk) lacks it.
static bool pdf_file_whole(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() < 6) return false;
  f.seek(std::max<qint64>(0, f.size() - 64));
  return f.readAll().contains("%%EOF");
}

bool kv_print_pages(QPrinter& printer, int pages,
                    const std::function<void(KvDC&, const KvRect&, int)>& draw) {
  {
    KvDC dc(static_cast<QPaintDevice*>(&printer));
    if (!dc.painter().isActive()) return false;
    dc.SetDeviceColors(printer.colorMode() == QPrinter::GrayScale ? 2 : 0x1000000);
    KvRect page = kv_printable_rect(printer);
    for (int p = 1; p <= pages; p++) {
      if (p > 1) printer.newPage();
      draw(dc, page, p);
    }
  }  // the painter ends here: a PDF file is written out and closed
  const QString file = printer.outputFileName();
  if (printer.outputFormat() == QPrinter::PdfFormat && !file.isEmpty() && !pdf_file_whole(file)) {
    // The writer does not report a failed write; a cut file is no print.
    QFile::remove(file);
    struct statvfs fs;
    QByteArray dir = file.left(file.lastIndexOf(QLatin1Char('/')) + 1).toLocal8Bit();
    errno = statvfs(dir.isEmpty() ? "." : dir.constData(), &fs) == 0 && fs.f_bavail == 0 ? ENOSPC
                                                                                        : EIO;
    return false;
  }
  return true;
}
