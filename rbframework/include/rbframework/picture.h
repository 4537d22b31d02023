// Pictures: an image, optionally see-through where it is white
// (SetTransparent(1)) and shaded by a mask picture (black opaque, white
// transparent, grey in between).
//
//   std::shared_ptr<rbf::Picture> logo = rbf::Picture::Open(resources->Child("logo.jpg"));
//   logo->SetTransparent(1);
//   logo->Mask()->Graphics().DrawPicture(*mask, 0, 0);
//   canvas->SetBackdrop(logo);
#pragma once

#include <memory>

#include "rbframework/files.h"

namespace rbf {

class Picture;
class PictureImage;
struct LayerAccess;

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
    ~Picture();
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    // Reads a picture file; none when the file is missing or not a readable picture.
    static std::shared_ptr<Picture> Open(const FolderItem &file);

    int Width() const;
    int Height() const;

    // 1: pure white pixels are see-through; 0: opaque.
    int Transparent() const { return transparent_; }
    void SetTransparent(int value) { transparent_ = value; }

    // The mask picture of the same size; with create, one is made (all black,
    // so nothing changes yet) when the picture has none. None otherwise.
    Picture *Mask(bool create = true);

    rbf::Graphics Graphics() { return rbf::Graphics(*this); }

private:
    friend struct LayerAccess;
    std::unique_ptr<PictureImage> image_;  // RGB32
    int transparent_ = 0;
    std::unique_ptr<Picture> mask_;
};

}  // namespace rbf
