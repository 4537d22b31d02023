#include "Pictures.h"

#include <rbframework/files.h>

namespace {

struct Caches {
    std::shared_ptr<rbf::Picture> logo, logoquorvane, logomask, logoquorvanemask;
};

Caches &caches()
{
    static Caches c;
    return c;
}

// Loads the file into the cache when the cache is empty; true when this call
// loaded it.
bool load(std::shared_ptr<rbf::Picture> &cache, const char *fileName)
{
    if (cache)
        return false;
    const std::optional<rbf::FolderItem> resources = rbf::FolderItem::ResourcesFolder();
    if (!resources)
        return false;
    cache = rbf::Picture::Open(resources->Child(QString::fromLatin1(fileName)));
    return cache != nullptr;
}

// White is see-through, and the mask shades the rest; without a mask the
// logo keeps only its see-through white.
std::shared_ptr<rbf::Picture> loadLogo(std::shared_ptr<rbf::Picture> &cache, const char *fileName,
                                       std::shared_ptr<rbf::Picture> (*mask)())
{
    if (load(cache, fileName)) {
        cache->SetTransparent(1);
        if (const std::shared_ptr<rbf::Picture> m = mask())
            cache->Mask(true)->Graphics().DrawPicture(*m, 0, 0);
    }
    return cache;
}

}  // namespace

std::shared_ptr<rbf::Picture> logomask()
{
    load(caches().logomask, "logomask.jpg");
    return caches().logomask;
}

std::shared_ptr<rbf::Picture> logoquorvanemask()
{
    load(caches().logoquorvanemask, "logoquorvanemask.jpg");
    return caches().logoquorvanemask;
}

std::shared_ptr<rbf::Picture> logo()
{
    return loadLogo(caches().logo, "logo.jpg", &logomask);
}

std::shared_ptr<rbf::Picture> logoquorvane()
{
    return loadLogo(caches().logoquorvane, "logoquorvane.jpg", &logoquorvanemask);
}

void ResetPicturesForTesting()
{
    caches() = Caches();
}
