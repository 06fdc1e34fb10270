// The program trandelw: the converter's resources and its conversion
// library, then its entry.
#include "avchd/trandelw/ConverterProgram.h"
#include "platform/kernel/WinMain.h"

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandTail, int showState)
{
    return RegisterConverterResources() ? RunConverterProgram(instance, commandTail, showState) : 0;
}
