// Compiles the `parameters` object of every tool definition read from
// standard input with Ajv in strict mode. Prints one line per failing tool and
// exits 1 when any fails; prints "ok <count>" otherwise.
//
// The input is a JSON array of definitions, or an object
// {"definitions": [...], "calls": [{"tool", "arguments", "valid"}]}: each call's
// arguments are then also validated against its tool's schema, a line is
// printed for each call whose outcome is not `valid`, and success prints
// "ok <count> calls <count>".
"use strict";
const Ajv = require("ajv");

function strictAjv() {
  return new Ajv({ strict: true, strictTypes: true, strictTuples: true, strictRequired: true, allErrors: true });
}

let input = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => { input += chunk; });
process.stdin.on("end", () => {
  const parsed = JSON.parse(input);
  const definitions = Array.isArray(parsed) ? parsed : parsed.definitions;
  const calls = Array.isArray(parsed) ? null : (parsed.calls || []);
  const validators = new Map();
  let failures = 0;
  for (const definition of definitions) {
    const name = definition && definition.function && definition.function.name;
    try {
      // A fresh validator per tool: strict mode in all its forms, and no
      // schema cache shared between tools.
      validators.set(name, strictAjv().compile(definition.function.parameters));
    } catch (e) {
      failures += 1;
      console.log(`${name}: ${e.message}`);
    }
  }
  if (calls !== null) {
    calls.forEach((call, i) => {
      const validate = validators.get(call.tool);
      if (!validate) {
        failures += 1;
        console.log(`call ${i} ${call.tool}: no such tool`);
        return;
      }
      const valid = validate(call.arguments);
      if (valid !== call.valid) {
        failures += 1;
        const why = valid ? "accepted" : JSON.stringify(validate.errors);
        console.log(`call ${i} ${call.tool}: expected ${call.valid ? "valid" : "invalid"}, ${why}`);
      }
    });
  }
  if (failures === 0) {
    console.log(calls === null ? `ok ${definitions.length}` : `ok ${definitions.length} calls ${calls.length}`);
  }
  process.exit(failures === 0 ? 0 : 1);
});
