// Background jobs: the job table, its queries for the views and run
// loops, the readiness wait of dev servers, and the BashOutput and BashKill
// tool bodies.
#pragma once

#include "jobs/job_output.hpp"
#include "jobs/job_table.hpp"
#include "jobs/job_tools.hpp"
#include "jobs/readiness.hpp"
