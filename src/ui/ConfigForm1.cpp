#include "ui/ConfigForm1.h"
