#pragma once
// UPlayer: whoever a player controller belongs to. ULocalPlayer is a person
// at this machine; the network layer adds its connections.

#include "Core/Object.h"

UCLASS()
class UPlayer : public UObject
{
    GENERATED_BODY()
};

UCLASS()
class ULocalPlayer : public UPlayer
{
    GENERATED_BODY()
};
