// The support library itself looks programs up: not a finding.
bool have(const char* n) { if (find_program(n)) return true; return false; }
