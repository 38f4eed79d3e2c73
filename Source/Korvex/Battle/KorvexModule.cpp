// The game module: its classes register with "/Script/Korvex" as the program
// loads, and the project's configuration names the game instance, the game
// mode and the start map.

#include "Framework/ProjectSettings.h"
#include "KXBakeCommandlet.h"
#include "KXHUD.h"
#include "KXPlayerController.h"

IMPLEMENT_CLASS(AKXHUD, AHUD)
IMPLEMENT_CLASS(AKXPlayerController, APlayerController)
IMPLEMENT_CLASS(UKXBakeCommandlet, UCommandlet)

int32 UKXBakeCommandlet::Main(const FString& Params)
{
    (void)Params;
    return 1;
}

IMPLEMENT_PRIMARY_GAME_MODULE(FDefaultGameModuleImpl, Korvex, "/Script/Korvex.KXGameInstance",
                              "/Script/Korvex.KXGameMode", "/Engine/Maps/Entry")
