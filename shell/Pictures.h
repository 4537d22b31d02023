// The program's pictures, read from the resources folder once per run.
// logo and logoquorvane are see-through where white and shaded by their
// masks; every call returns the same picture once it was loaded, and none
// (retried at the next call) while the file cannot be read.
#pragma once

#include <rbframework/picture.h>

#include <memory>

std::shared_ptr<rbf::Picture> logo();
std::shared_ptr<rbf::Picture> logoquorvane();
std::shared_ptr<rbf::Picture> logomask();
std::shared_ptr<rbf::Picture> logoquorvanemask();

// Test code only: forgets the loaded pictures.
void ResetPicturesForTesting();
