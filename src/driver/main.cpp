#include "driver/driver.h"

// The installer takes no arguments and reads no settings.
int main() { return RunInstaller(); }
