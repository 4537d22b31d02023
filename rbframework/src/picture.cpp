// Pictures with white transparency and mask pictures.
#include "rbframework/picture.h"

#include <QImageReader>
#include <QPainter>

namespace rbf {

Picture::Picture(int width, int height) : image_(qMax(width, 0), qMax(height, 0), QImage::Format_RGB32)
{
    image_.fill(Qt::white);
}

Picture::Picture(const QImage &image) : image_(image.convertToFormat(QImage::Format_RGB32)) {}

std::shared_ptr<Picture> Picture::Open(const FolderItem &file)
{
    if (!file.Exists() || file.Directory())
        return nullptr;
    QImageReader reader(file.AbsolutePath());
    QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    return std::make_shared<Picture>(image);
}

Picture *Picture::Mask(bool create)
{
    if (!mask_ && create) {
        mask_ = std::make_unique<Picture>(Width(), Height());
        mask_->image_.fill(Qt::black);  // all opaque until something is drawn into it
    }
    return mask_.get();
}

QImage Picture::Rendered() const
{
    QImage out(image_.size(), QImage::Format_ARGB32);
    for (int y = 0; y < image_.height(); ++y) {
        const QRgb *src = reinterpret_cast<const QRgb *>(image_.constScanLine(y));
        const QRgb *mask =
            (mask_ && y < mask_->Height()) ? reinterpret_cast<const QRgb *>(mask_->image_.constScanLine(y)) : nullptr;
        QRgb *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < image_.width(); ++x) {
            const QRgb p = src[x];
            int alpha = 255;
            if (mask && x < mask_->Width())
                alpha = 255 - qGray(mask[x]);  // black opaque, white transparent
            if (transparent_ == 1 && (p & 0x00FFFFFF) == 0x00FFFFFF)
                alpha = 0;
            dst[x] = qRgba(qRed(p), qGreen(p), qBlue(p), alpha);
        }
    }
    return out;
}

void Graphics::DrawPicture(const Picture &source, int x, int y)
{
    QPainter painter(&target_.ImageRef());
    painter.drawImage(x, y, source.Rendered());
}

}  // namespace rbf
