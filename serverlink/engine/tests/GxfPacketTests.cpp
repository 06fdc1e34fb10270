#include "serverlink/engine/GxfPacket.h"
#include <gtest/gtest.h>
