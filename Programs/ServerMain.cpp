// KorvexServer: the dedicated server. No window, no audio device, no GPU.

#include "Launch.h"

int main(int argc, char** argv)
{
    return KorvexLaunch(argc, argv, true);
}
