#pragma once
// UGameInstance: the game's object for the whole run, across every world the
// engine opens. The engine makes it at start-up (Init) and ends it at exit
// (Shutdown). Runs on every machine.

#include "Core/Object.h"

class APlayerController;
class UWorld;

UCLASS()
class UGameInstance : public UObject
{
    GENERATED_BODY()

public:
    virtual void Init() {}
    virtual void Shutdown() {}

    // The world the engine is running now (null between worlds).
    UWorld* GetWorld() const override { return CurrentWorld; }
    void SetWorld(UWorld* World) { CurrentWorld = World; }
    APlayerController* GetFirstLocalPlayerController(const UWorld* World = nullptr) const;

private:
    UWorld* CurrentWorld = nullptr;
};
