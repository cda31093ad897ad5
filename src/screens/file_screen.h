// The file editing screen as the shell includes it.
#pragma once
#include "screens/file_screen/file_screen.h"
