// Compiles the `parameters` object of every tool definition read from
// standard input (a JSON array) with Ajv in strict mode. Prints one line per
// failing tool and exits 1 when any fails; prints "ok <count>" otherwise.
"use strict";
const Ajv = require("ajv");

let input = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => { input += chunk; });
process.stdin.on("end", () => {
  const definitions = JSON.parse(input);
  let failures = 0;
  for (const definition of definitions) {
    const name = definition && definition.function && definition.function.name;
    try {
      // A fresh validator per tool: strict mode in all its forms, and no
      // schema cache shared between tools.
      const ajv = new Ajv({ strict: true, strictTypes: true, strictTuples: true, strictRequired: true, allErrors: true });
      ajv.compile(definition.function.parameters);
    } catch (e) {
      failures += 1;
      console.log(`${name}: ${e.message}`);
    }
  }
  if (failures === 0) console.log(`ok ${definitions.length}`);
  process.exit(failures === 0 ? 0 : 1);
});
