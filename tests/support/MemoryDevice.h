#include "storage/MemoryDevice.h"
