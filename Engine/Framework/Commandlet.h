#pragma once
// UCommandlet: a program run by name instead of the game; Main answers its
// exit code.

#include "Core/Object.h"

UCLASS()
class UCommandlet : public UObject
{
    GENERATED_BODY()

public:
    virtual int32 Main(const FString& Params)
    {
        (void)Params;
        return 0;
    }
};
