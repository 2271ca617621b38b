// The scopes vscode-textmate (with vscode-oniguruma) gives each token, for
// the TextMate scope peer test: reads {"grammars": [file, ...], "cases":
// [{"scope", "lines": [...]}]} on standard input and prints {"results":
// [[[[start, end, [scope, ...]], ...] per line] per case]}.
//   node textmate_scopes_peer.mjs <node_modules folder>
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const modules = process.argv[2];
const require = createRequire(path.join(modules, 'noop.js'));
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const input = JSON.parse(readFileSync(0, 'utf8'));
const wasm = readFileSync(path.join(modules, 'vscode-oniguruma/release/onig.wasm')).buffer;
await oniguruma.loadWASM(wasm);

const byScope = new Map();
for (const file of input.grammars) {
  const text = readFileSync(file, 'utf8');
  byScope.set(JSON.parse(text).scopeName, { file, text });
}
const registry = new vsctm.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
    createOnigString: (s) => new oniguruma.OnigString(s),
  }),
  loadGrammar: async (scopeName) => {
    const found = byScope.get(scopeName);
    return found ? vsctm.parseRawGrammar(found.text, found.file) : null;
  },
});

const results = [];
for (const c of input.cases) {
  const grammar = await registry.loadGrammar(c.scope);
  let state = vsctm.INITIAL;
  const lines = [];
  for (const line of c.lines) {
    const r = grammar.tokenizeLine(line, state);
    lines.push(r.tokens.map((t) => [t.startIndex, Math.min(t.endIndex, line.length), t.scopes]));
    state = r.ruleStack;
  }
  results.push(lines);
}
process.stdout.write(JSON.stringify({ results }));
