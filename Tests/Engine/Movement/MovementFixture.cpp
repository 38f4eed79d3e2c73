/*
 * Supplies the class definitions for the fixture's block and walker actors.
 */
#include "MovementFixture.h"

IMPLEMENT_CLASS(AMoveTestBlock, AActor)
IMPLEMENT_CLASS(AMoveTestWalker, ACharacter)
