// Sentorive: the desktop client of the Quorvane network's webmail.
#include "Startup.h"

#include <rbframework/application.h>

int main(int argc, char **argv)
{
    return rbf::Application::Run(argc, argv, [] { sentorive::StartStep(); });
}
