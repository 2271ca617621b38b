// The relaunch tests' mission board is the shared fake.
#pragma once

#include "support/fake_mission_board.hpp"
