// The layers and highlight captures of a document with injected languages,
// as tree-sitter's WebAssembly build (web-tree-sitter) finds them: each
// layer's injections query gives the regions of the nested layers (a
// content node's range without its named children unless the pattern
// includes them, cut to the parent layer's ranges; a combining pattern
// joins all its matches), each parsed with its grammar over just those
// ranges. Reads on standard input
//   {"grammars": {name: {"wasm", "highlights", "injections"}},
//    "aliases": {language name: grammar name}, "cases": [{"root", "text"}]}
// and prints {"results": [[{"language", "depth", "ranges": [[start, end]],
//   "captures": [[name, start, end, node id]]}, ...], ...]}.
//   node injections_peer.mjs <node_modules folder>
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';

const modules = process.argv[2];
const require = createRequire(path.join(modules, 'noop.js'));
const { Parser, Language, Query } = require('web-tree-sitter');

const input = JSON.parse(readFileSync(0, 'utf8'));
await Parser.init();

const grammars = {};
for (const [name, g] of Object.entries(input.grammars)) {
  const language = await Language.load(path.join(modules, g.wasm));
  grammars[name] = {
    language,
    highlights: new Query(language, g.highlights),
    injections: g.injections ? new Query(language, g.injections) : null,
  };
}

function pointAt(text, index) {
  let row = 0;
  let lineStart = 0;
  for (let i = 0; i < index; i++) {
    if (text.charCodeAt(i) === 10) {
      row++;
      lineStart = i + 1;
    }
  }
  return { row, column: index - lineStart };
}

// The parts of [start, end) that lie inside the parent ranges.
function cut(parents, start, end) {
  const out = [];
  for (const [ps, pe] of parents) {
    const s = Math.max(ps, start);
    const e = Math.min(pe, end);
    if (s < e) out.push([s, e]);
  }
  return out;
}

function regionOf(parents, nodes, includeChildren) {
  const out = [];
  for (const node of nodes) {
    let from = node.startIndex;
    const pieces = [];
    if (!includeChildren) {
      for (const child of node.namedChildren) {
        pieces.push([from, child.startIndex]);
        from = child.endIndex;
      }
    }
    pieces.push([from, node.endIndex]);
    for (const [s, e] of pieces) out.push(...cut(parents, s, e));
  }
  return out;
}

function layersOf(text, grammarName, ranges, depth, out) {
  const g = grammars[grammarName];
  const parser = new Parser();
  parser.setLanguage(g.language);
  const options = {};
  if (ranges !== null) {
    options.includedRanges = ranges.map(([s, e]) => ({
      startIndex: s, endIndex: e, startPosition: pointAt(text, s), endPosition: pointAt(text, e),
    }));
  }
  const tree = parser.parse(text, null, options);
  const whole = ranges === null ? [[0, text.length]] : ranges;
  const captures = g.highlights.captures(tree.rootNode).map((k) => [k.name, k.node.startIndex, k.node.endIndex, k.node.id]);
  out.push({ language: grammarName, depth, ranges: whole, captures });
  if (!g.injections) return;
  const combined = new Map();
  const nested = [];
  for (const m of g.injections.matches(tree.rootNode)) {
    const props = m.setProperties || {};
    let language = null;
    let content = null;
    for (const c of m.captures) {
      if (c.name === 'injection.language') language = c.node.text;
      else if (c.name === 'injection.content') content = c.node;
    }
    if (language === null && 'injection.language' in props) language = props['injection.language'];
    const includeChildren = 'injection.include-children' in props;
    if ('injection.combined' in props) {
      const entry = combined.get(m.patternIndex) || { language: null, nodes: [], includeChildren };
      if (language !== null) entry.language = language;
      if (content) entry.nodes.push(content);
      entry.includeChildren = includeChildren;
      combined.set(m.patternIndex, entry);
    } else if (language !== null && content) {
      nested.push({ language, nodes: [content], includeChildren });
    }
  }
  for (const entry of [...combined.values(), ...nested]) {
    if (entry.language === null || entry.nodes.length === 0) continue;
    const target = input.aliases[entry.language];
    if (!target || !grammars[target]) continue;
    const region = regionOf(whole, entry.nodes, entry.includeChildren);
    if (region.length > 0) layersOf(text, target, region, depth + 1, out);
  }
}

const results = [];
for (const c of input.cases) {
  const out = [];
  layersOf(c.text, c.root, null, 0, out);
  results.push(out);
}
process.stdout.write(JSON.stringify({ results }));
