// The captures of tree-sitter's WebAssembly build (web-tree-sitter) for the
// highlighting peer test: reads {"cases": [{"wasm", "query", "text"}]} on
// standard input and prints {"results": [[[name, start, end], ...], ...]}.
//   node captures_peer.mjs <node_modules folder>
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const modules = process.argv[2];
const require = createRequire(path.join(modules, 'noop.js'));
const { Parser, Language, Query } = require('web-tree-sitter');

const input = JSON.parse(readFileSync(0, 'utf8'));
await Parser.init();
const results = [];
for (const c of input.cases) {
  const language = await Language.load(path.join(modules, c.wasm));
  const parser = new Parser();
  parser.setLanguage(language);
  const tree = parser.parse(c.text);
  const query = new Query(language, c.query);
  results.push(query.captures(tree.rootNode).map((k) => [k.name, k.node.startIndex, k.node.endIndex]));
  query.delete();
  tree.delete();
  parser.delete();
}
process.stdout.write(JSON.stringify({ results }));
