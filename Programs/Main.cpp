// Korvex: the game, standalone or as a network client.

#include "Launch.h"

int main(int argc, char** argv)
{
    return KorvexLaunch(argc, argv, false);
}
