// Pictures: an image, optionally see-through where it is white
// (SetTransparent(1)) and shaded by a mask picture (black opaque, white
// transparent, grey in between).
//
//   std::shared_ptr<rbf::Picture> logo = rbf::Picture::Open(resources->Child("logo.jpg"));
//   logo->SetTransparent(1);
//   logo->Mask()->Graphics().DrawPicture(*mask, 0, 0);
//   canvas->SetBackdrop(logo);
#pragma once

#include <QImage>
#include <memory>

#include "rbframework/files.h"

namespace rbf {

class Picture;

// Drawing into a picture.
class Graphics {
public:
    explicit Graphics(Picture &target) : target_(target) {}
    // Draws the whole source at its own size with its top left corner at x, y.
    void DrawPicture(const Picture &source, int x, int y);

private:
    Picture &target_;
};

class Picture {
public:
    Picture(int width, int height);  // white
    explicit Picture(const QImage &image);

    // Reads a picture file; none when the file is missing or not a readable picture.
    static std::shared_ptr<Picture> Open(const FolderItem &file);

    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }

    // 1: pure white pixels are see-through; 0: opaque.
    int Transparent() const { return transparent_; }
    void SetTransparent(int value) { transparent_ = value; }

    // The mask picture of the same size; with create, one is made (all black,
    // so nothing changes yet) when the picture has none. None otherwise.
    Picture *Mask(bool create = true);

    rbf::Graphics Graphics() { return rbf::Graphics(*this); }

    // The pixels as drawn on a window: the image with the see-through white
    // and the mask applied as alpha.
    QImage Rendered() const;
    const QImage &Image() const { return image_; }
    QImage &ImageRef() { return image_; }

private:
    QImage image_;  // RGB32
    int transparent_ = 0;
    std::unique_ptr<Picture> mask_;
};

}  // namespace rbf
