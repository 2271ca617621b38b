#include "support/script_server.hpp"
