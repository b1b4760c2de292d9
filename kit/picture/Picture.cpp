#include "kit/picture/Picture.h"
#include "kit/picture/FileIo.h"
#include "kit/picture/JpegCodec.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <algorithm>
#include <cstring>

// Resources compiled into a static library are only linked in when something names them.
static void initPictureResources() { Q_INIT_RESOURCE(placeholder); }

namespace picture {
namespace {

using Kind = Picture::Kind;

bool kindFromExtension(const QString& ext, Kind& kind)
{
    static const struct {
        const char* ext;
        Kind kind;
    } table[] = {
        {"jpg", Kind::Jpeg},     {"jpeg", Kind::Jpeg}, {"png", Kind::Png},
        {"bmp", Kind::Bitmap},   {"ico", Kind::Icon},  {"wmf", Kind::Metafile},
        {"emf", Kind::Metafile}, {"tif", Kind::Tiff},  {"tiff", Kind::Tiff},
    };
    for (const auto& row : table) {
        if (ext.compare(QLatin1String(row.ext), Qt::CaseInsensitive) == 0) {
            kind = row.kind;
            return true;
        }
    }
    return false;
}

// Qt's own handlers refuse some oversized headers with a bare failure; read the declared
// size ourselves first so the user learns why.
void checkDeclaredSize(Kind kind, const QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    if (kind == Kind::Png && n >= 24 && std::memcmp(b + 12, "IHDR", 4) == 0)
        checkPixelLimit(qFromBigEndian<quint32>(b + 16), qFromBigEndian<quint32>(b + 20));
    if (kind == Kind::Bitmap && n >= 26 && b[0] == 'B' && b[1] == 'M') {
        if (qFromLittleEndian<quint32>(b + 14) == 12)
            checkPixelLimit(qFromLittleEndian<quint16>(b + 18), qFromLittleEndian<quint16>(b + 20));
        else
            checkPixelLimit(qAbs(qint64(qFromLittleEndian<qint32>(b + 18))),
                            qAbs(qint64(qFromLittleEndian<qint32>(b + 22))));
    }
}

// libpng allocates a text, profile or other side chunk whole as soon as it has read the
// chunk's length, before it learns how short the file is: a few bytes could cost gigabytes.
// Image data is read as it goes, so a picture cut short in it still gets to Qt.
bool pngChunksFit(const QByteArray& bytes)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    const qsizetype n = bytes.size();
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    if (n < 8 || std::memcmp(b, signature, 8) != 0) return true;
    for (qsizetype pos = 8; n - pos >= 8;) {
        const qint64 length = qFromBigEndian<quint32>(b + pos);
        const uchar* type = b + pos + 4;
        if (length > n - pos - 8) return std::memcmp(type, "IDAT", 4) == 0;
        if (std::memcmp(type, "IEND", 4) == 0) break;
        pos += 12 + length;
    }
    return true;
}

// A JPEG's pixels cannot take more than a few bytes a sample however it is coded; the markers
// before the frame header and what may follow the picture get room of their own. Without a frame
// header in its first bytes a file is held to the ceiling only, and without the start marker it
// is no JPEG: libjpeg says so from those bytes.
qint64 jpegSizeBound(const QByteArray& head)
{
    constexpr qint64 bytesPerSample = 8, room = qint64(64) << 20, ceiling = qint64(1) << 30;
    const qsizetype n = head.size();
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    if (n < 2 || b[0] != 0xFF || b[1] != 0xD8) {
        jpeg::readHeader(head);
        return ceiling;
    }
    for (qsizetype pos = 2;;) {
        // As libjpeg reads: stray bytes before a marker and fill bytes are passed over.
        while (pos < n && b[pos] != 0xFF) ++pos;
        while (pos < n && b[pos] == 0xFF) ++pos;
        if (pos + 2 >= n) return ceiling;
        const uchar marker = b[pos++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue; // no length
        if (marker == 0xDA || marker == 0xD9) {                             // a scan or the end before a frame
            jpeg::readHeader(head);
            return ceiling;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (pos + 8 > n) return ceiling;
            const qint64 height = qFromBigEndian<quint16>(b + pos + 3), width = qFromBigEndian<quint16>(b + pos + 5);
            const qint64 components = b[pos + 7];
            if (height == 0) return ceiling; // given later, by a DNL marker
            return std::min(ceiling, width * height * std::max<qint64>(components, 1) * bytesPerSample + room);
        }
        pos += qFromBigEndian<quint16>(b + pos);
    }
}

const char* qtFormat(Kind kind)
{
    switch (kind) {
    case Kind::Png: return "png";
    case Kind::Bitmap: return "bmp";
    case Kind::Icon: return "ico";
    default: return "";
    }
}

QImage readWithQt(const QByteArray& bytes, Kind kind, const QString& path)
{
    const auto damaged = [&] {
        return Error(QCoreApplication::translate("picture", "File \"%1\" is damaged or is not a %2 picture.")
                         .arg(path, QString::fromLatin1(qtFormat(kind)).toUpper()));
    };
    checkDeclaredSize(kind, bytes);
    if (kind == Kind::Png && !pngChunksFit(bytes)) throw damaged();
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, qtFormat(kind));
    reader.setAutoDetectImageFormat(false);
    // Our own limit is in pixels; Qt's, in megabytes of 32-bit pixels.
    reader.setAllocationLimit(int(maxPixels * 4 / (1024 * 1024)) + 1);
    const QSize size = reader.size();
    if (size.isValid()) checkPixelLimit(size.width(), size.height());
    QImage image;
    if (!reader.read(&image) || image.isNull()) throw damaged();
    return image;
}

} // namespace

int jpegScaleFor(QSize full, QSize target)
{
    if (target.width() <= 0 || target.height() <= 0) return 8;
    for (int n = 1; n < 8; ++n) {
        const qint64 w = (qint64(full.width()) * n + 7) / 8;
        const qint64 h = (qint64(full.height()) * n + 7) / 8;
        if (w >= target.width() && h >= target.height()) return n;
    }
    return 8;
}

Picture Picture::loadFromFile(const QString& path)
{
    const QString ext = QFileInfo(path).suffix();
    Kind kind = Kind::Empty;
    if (!kindFromExtension(ext, kind))
        throw Error(QCoreApplication::translate("picture", "Unknown picture file extension (.%1)").arg(ext));
    const QByteArray bytes = kind == Kind::Jpeg ? readPictureFile(path, jpegSizeBound) : readWholeFile(path);
    if (bytes.isEmpty()) return {};
    if (kind == Kind::Jpeg) return fromJpegBytes(bytes);

    Picture p;
    p.m_kind = kind;
    p.m_bytes = bytes;
    switch (kind) {
    case Kind::Png:
    case Kind::Icon: p.m_pixels = readWithQt(bytes, kind, path).convertToFormat(QImage::Format_ARGB32); break;
    case Kind::Bitmap: {
        const QImage image = readWithQt(bytes, kind, path);
        p.m_pixels = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        break;
    }
    default:
        // Metafiles and TIFF are kept as they came, to be refused by toJpeg(); without a
        // handler for them they are not drawn.
        break;
    }
    p.m_size = p.m_pixels.size();
    return p;
}

Picture Picture::fromJpegBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty()) return {};
    Picture p;
    const jpeg::Header header = jpeg::readHeader(bytes);
    p.m_orientation = header.orientation;
    p.m_size = header.orientation >= 5 ? header.size.transposed() : header.size;
    p.m_kind = Kind::Jpeg;
    p.m_bytes = bytes;
    return p;
}

Picture Picture::fromImage(const QImage& image)
{
    Picture p;
    if (image.isNull()) return p;
    checkPixelLimit(image.width(), image.height());
    p.m_kind = Kind::Bitmap;
    p.m_pixels = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    p.m_size = p.m_pixels.size();
    return p;
}

Picture Picture::fromResource(const QString& path)
{
    initPictureResources();
    return loadFromFile(path);
}

QString Picture::kindName() const
{
    switch (m_kind) {
    case Kind::Empty: return {};
    case Kind::Jpeg: return QStringLiteral("TJPEGImage");
    case Kind::Bitmap: return QStringLiteral("TBitmap");
    case Kind::Png: return QStringLiteral("TPngImage");
    case Kind::Icon: return QStringLiteral("TIcon");
    case Kind::Metafile: return QStringLiteral("TMetafile");
    case Kind::Tiff: return QStringLiteral("TWICImage");
    }
    return {};
}

bool Picture::hasAlpha() const { return m_kind != Kind::Jpeg && m_pixels.hasAlphaChannel(); }

QImage Picture::image(QSize target) const
{
    if (m_kind != Kind::Jpeg) return m_pixels;
    const int n = jpegScaleFor(m_size, target);
    if (m_cacheScale != n || m_cache.isNull()) {
        m_cache = jpeg::upright(jpeg::decode(m_bytes, n, QImage::Format_RGBX8888), m_orientation);
        m_cacheScale = n;
        m_decoded = true;
    }
    return m_cache;
}

Picture Picture::toJpeg() const
{
    QImage rgb;
    switch (m_kind) {
    case Kind::Empty: return {};
    case Kind::Jpeg:
        rgb = m_cacheScale == 8 && !m_cache.isNull()
                  ? m_cache.convertToFormat(QImage::Format_RGB888)
                  : jpeg::upright(jpeg::decode(m_bytes, 8, QImage::Format_RGB888), m_orientation);
        break;
    case Kind::Bitmap:
    case Kind::Png: {
        // Qt's own conversion may blend with black on the way; take the channels as stored.
        const QImage src = m_pixels.convertToFormat(QImage::Format_ARGB32);
        rgb = QImage(src.size(), QImage::Format_RGB888);
        if (rgb.isNull()) outOfMemory(src.width(), src.height());
        for (int y = 0; y < src.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
            uchar* out = rgb.scanLine(y);
            for (int x = 0; x < src.width(); ++x) {
                *out++ = uchar(qRed(in[x]));
                *out++ = uchar(qGreen(in[x]));
                *out++ = uchar(qBlue(in[x]));
            }
        }
        break;
    }
    default: throw Error(QCoreApplication::translate("picture", "Cannot assign a %1 to a TJPEGImage").arg(kindName()));
    }
    Picture p;
    p.m_kind = Kind::Jpeg;
    p.m_bytes = jpeg::encode(rgb);
    p.m_size = rgb.size();
    p.m_decoded = true;
    return p;
}

void Picture::saveToFile(const QString& path) const
{
    QByteArray data = m_bytes;
    if (data.isEmpty() && !m_pixels.isNull()) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(m_pixels))
            throw Error(QCoreApplication::translate("picture", "Cannot create file \"%1\". %2")
                            .arg(path, writer.errorString()));
    }
    writeFileAtomically(path, data);
}

} // namespace picture
