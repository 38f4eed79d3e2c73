#pragma once
// UKXBakeCommandlet: a commandlet that exists to be found by name; the game
// never runs it.

#include "Framework/Commandlet.h"

UCLASS()
class UKXBakeCommandlet : public UCommandlet
{
    GENERATED_BODY()

public:
    int32 Main(const FString& Params) override;
};
