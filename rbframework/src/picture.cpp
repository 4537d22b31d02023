// Pictures with white transparency and mask pictures.
#include "rbframework/picture.h"

#include <QImageReader>
#include <QPainter>

#include "layer_internal.h"

namespace rbf {

// Holds a picture as 32-bit pixels with an optional mask picture, and combines the two only for
// drawing. DrawPicture has RenderedImage make a copy with alpha, taken from the mask and the white
// transparency setting, and paints that copy on the target, so the source's own pixels stay as
// they are.
Picture::Picture(int width, int height)
    : image_(std::make_unique<PictureImage>(qMax(width, 0), qMax(height, 0), QImage::Format_RGB32))
{
    image_->fill(Qt::white);
}

Picture::~Picture() = default;

int Picture::Width() const
{
    return image_->width();
}

int Picture::Height() const
{
    return image_->height();
}

std::shared_ptr<Picture> Picture::Open(const FolderItem &file)
{
    if (!file.Exists() || file.Directory())
        return nullptr;
    QImageReader reader(file.AbsolutePath());
    QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    // The empty picture is only a holder for the image read. Its format must be RGB32, as
    // RenderedImage reads the scan lines as QRgb values.
    auto picture = std::make_shared<Picture>(0, 0);
    *picture->image_ = PictureImage(image.convertToFormat(QImage::Format_RGB32));
    return picture;
}

Picture *Picture::Mask(bool create)
{
    // The mask is made on first demand, in the picture's size; without create the result can be
    // null.
    if (!mask_ && create) {
        mask_ = std::make_unique<Picture>(Width(), Height());
        mask_->image_->fill(Qt::black);  // all opaque until something is drawn into it
    }
    return mask_.get();
}

QImage RenderedImage(const Picture &picture)
{
    const QImage &image = LayerAccess::Image(picture);
    const Picture *maskPicture = LayerAccess::MaskOf(picture);
    const QImage *maskImage = maskPicture ? &LayerAccess::Image(*maskPicture) : nullptr;
    QImage out(image.size(), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *src = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // A mask may be smaller than the picture: pixels beyond its rows or columns keep alpha
        // 255.
        const QRgb *mask = (maskImage && y < maskImage->height())
                               ? reinterpret_cast<const QRgb *>(maskImage->constScanLine(y))
                               : nullptr;
        QRgb *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = src[x];
            int alpha = 255;
            // A mask grey of 200 gives alpha 55.
            if (mask && x < maskImage->width())
                alpha = 255 - qGray(mask[x]);  // black opaque, white transparent
            // Only exact white counts, whatever its top byte, and it overrides the mask: 0xFEFEFE
            // stays visible.
            if (picture.Transparent() == 1 && (p & 0x00FFFFFF) == 0x00FFFFFF)
                alpha = 0;
            dst[x] = qRgba(qRed(p), qGreen(p), qBlue(p), alpha);
        }
    }
    return out;
}

void Graphics::DrawPicture(const Picture &source, int x, int y)
{
    QPainter painter(&LayerAccess::Image(target_));
    painter.drawImage(x, y, RenderedImage(source));
}

}  // namespace rbf
