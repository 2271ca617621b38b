// Reads one Mermaid diagram on standard input and writes its SVG on standard
// output. The SVG is made for a plain SVG rasteriser: every CSS custom
// property (var(--x), color-mix(...)) is written out as the colour it stands
// for, the web font import is dropped and the text names DejaVu Sans. It takes
// no arguments and reads no other file than the renderer package, whose folder
// VESSARIN_MERMAID_MODULES names. Failure: a message on standard error and
// exit status 1.
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const kFont = "'DejaVu Sans', sans-serif";

function readStdin() {
  return new Promise((resolve, reject) => {
    const chunks = [];
    process.stdin.on('data', (c) => chunks.push(c));
    process.stdin.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    process.stdin.on('error', reject);
  });
}

// The index just past the parenthesis that closes the one at `open`.
function closeParen(text, open) {
  let depth = 0;
  for (let i = open; i < text.length; ++i) {
    if (text[i] === '(') ++depth;
    else if (text[i] === ')' && --depth === 0) return i + 1;
  }
  return -1;
}

function splitTopLevel(text) {
  const parts = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; ++i) {
    if (text[i] === '(') ++depth;
    else if (text[i] === ')') --depth;
    else if (text[i] === ',' && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts.map((p) => p.trim());
}

const kNamed = { white: [255, 255, 255, 1], black: [0, 0, 0, 1], transparent: [0, 0, 0, 0] };

function parseColour(text) {
  const t = text.trim().toLowerCase();
  if (kNamed[t]) return kNamed[t];
  let m = /^#([0-9a-f]{3,8})$/.exec(t);
  if (m) {
    let h = m[1];
    if (h.length === 3 || h.length === 4) h = [...h].map((c) => c + c).join('');
    const n = (i) => parseInt(h.slice(i, i + 2), 16);
    return [n(0), n(2), n(4), h.length === 8 ? n(6) / 255 : 1];
  }
  m = /^rgba?\(([^)]*)\)$/.exec(t);
  if (m) {
    const v = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [v[0], v[1], v[2], v.length > 3 ? v[3] : 1];
  }
  return null;
}

function writeColour([r, g, b, a]) {
  const h = (v) => Math.max(0, Math.min(255, Math.round(v))).toString(16).padStart(2, '0');
  if (a >= 1) return `#${h(r)}${h(g)}${h(b)}`;
  return `rgba(${Math.round(r)},${Math.round(g)},${Math.round(b)},${Math.round(a * 1000) / 1000})`;
}

// color-mix(in srgb, A p%, B q%): premultiplied mixing as CSS defines it.
function colourMix(args, resolve) {
  const stops = args.slice(1).map((arg) => {
    const m = /^(.*?)(?:\s+([\d.]+)%)?$/.exec(resolve(arg).trim());
    return { colour: parseColour(m[1]), pct: m[2] === undefined ? null : Number(m[2]) / 100 };
  });
  if (stops.length !== 2 || !stops[0].colour || !stops[1].colour) return null;
  let [p, q] = [stops[0].pct, stops[1].pct];
  if (p === null && q === null) [p, q] = [0.5, 0.5];
  else if (p === null) p = 1 - q;
  else if (q === null) q = 1 - p;
  const sum = p + q;
  if (sum <= 0) return null;
  [p, q] = [p / sum, q / sum];
  const [a, b] = [stops[0].colour, stops[1].colour];
  const alpha = a[3] * p + b[3] * q;
  if (alpha <= 0) return 'transparent';
  const ch = (i) => (a[i] * a[3] * p + b[i] * b[3] * q) / alpha;
  return writeColour([ch(0), ch(1), ch(2), alpha]);
}

function makeResolver(vars) {
  const resolve = (text, depth = 0) => {
    if (depth > 32) return text;
    let out = '';
    let i = 0;
    for (;;) {
      const re = /(var|color-mix)\(/g;
      re.lastIndex = i;
      const m = re.exec(text);
      if (!m) return out + text.slice(i);
      const open = m.index + m[1].length;
      const end = closeParen(text, open);
      if (end < 0) return out + text.slice(i);
      out += text.slice(i, m.index);
      const args = splitTopLevel(text.slice(open + 1, end - 1));
      let value;
      if (m[1] === 'var') {
        const name = args[0];
        if (vars.has(name)) value = resolve(vars.get(name), depth + 1);
        else if (args.length > 1) value = resolve(args.slice(1).join(','), depth + 1);
        else value = 'none';
      } else {
        value = colourMix(args, (a) => resolve(a, depth + 1)) ?? 'none';
      }
      out += value;
      i = end;
    }
  };
  return resolve;
}

function flatten(svg) {
  const vars = new Map();
  const collect = (text) => {
    for (const m of text.matchAll(/(--[\w-]+)\s*:\s*([^;{}"]+)/g)) vars.set(m[1], m[2].trim());
  };
  const root = /<svg\b[^>]*>/.exec(svg);
  if (root) collect(root[0]);
  for (const m of svg.matchAll(/<style[^>]*>([\s\S]*?)<\/style>/g)) collect(m[1]);
  const resolve = makeResolver(vars);
  let out = svg
    .replace(/@import\s+url\([^)]*\)[^;\n]*;?/g, '').replace(/@import[^;\n]*;?/g, '')
    .replace(/(--[\w-]+)\s*:\s*[^;{}"]+;?/g, '')
    .replace(/font-family\s*:\s*[^;}"]+/g, `font-family: ${kFont}`)
    .replace(/font-family="[^"]*"/g, `font-family="${kFont}"`);
  out = resolve(out);
  return out;
}

async function main() {
  const dir = process.env.VESSARIN_MERMAID_MODULES;
  if (!dir) throw new Error('VESSARIN_MERMAID_MODULES is not set');
  const url = pathToFileURL(join(dir, 'beautiful-mermaid', 'dist', 'index.js')).href;
  const { renderMermaidSVG } = await import(url);
  const source = await readStdin();
  const svg = renderMermaidSVG(source, { bg: '#FFFFFF', fg: '#27272A', font: 'DejaVu Sans' });
  process.stdout.write(flatten(svg));
}

main().catch((err) => {
  process.stderr.write(`${err && err.message ? err.message : String(err)}\n`);
  process.exit(1);
});
