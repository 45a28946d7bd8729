import { mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, join } from 'node:path';
import { defineConfig, parseAst, type Plugin } from 'vite';
import { compress, decompress } from 'wawoff2';

// The development server stands in for the native side with a mock transport;
// the built page never contains it.
const mockTransport: Plugin = {
  name: 'vontrel-mock-transport',
  apply: 'serve',
  transformIndexHtml: () => [
    { tag: 'script', attrs: { src: '/dev/preview.js' }, injectTo: 'head-prepend' },
    { tag: 'script', attrs: { src: '/dev/mock-transport.js' }, injectTo: 'head-prepend' },
  ],
};

// The page's fonts, cut at build time from the font packages' variable files,
// one per Unicode subset. Only the weights the stylesheet uses are kept: 400
// everywhere, and 500 for headings and buttons, which only ever show the
// page's own texts. Text at 400 may quote any folder or system message, so
// the 400 faces keep every character the packages have, each under its
// subset's unicode-range as before. Nothing else changes what is drawn:
// - 400 is the fonts' default weight, so a face fixed at 400 holds the very
//   outlines and advances the variable font draws there;
// - the 500 face keeps the axis from 400 up, where its deltas stay as they
//   are; pinning it at 500 would round them and move text by a fraction of a
//   pixel;
// - faces of one family must share their weight descriptor for the browser
//   to fall back from one subset's face to the next, which every 400 face does;
// - the box drawn for a character no font has is kept;
// - tables no browser reads (STAT) and layout features only CSS can turn on
//   (tnum, pnum) go.
const FONT_FAMILIES = [
  { family: 'Geist Variable', package: '@fontsource-variable/geist', medium: true },
  { family: 'Geist Mono Variable', package: '@fontsource-variable/geist-mono', medium: false },
];

/** The features a browser's shaper applies on its own, fractions around U+2044 included; the page asks for no others. */
const SHAPING_FEATURES = [
  'rvrn', 'ccmp', 'locl', 'mark', 'mkmk', 'rlig', 'calt', 'clig', 'curs', 'dist', 'kern', 'liga', 'rclt',
  'frac', 'numr', 'dnom', 'ltra', 'ltrm', 'rtla', 'rtlm', 'abvm', 'blwm',
];
const DROPPED_TABLES = ['STAT'];

/** The calls of HarfBuzz's subsetter (harfbuzzjs's build of it) that cutting a face takes. */
interface Subsetter {
  memory: WebAssembly.Memory;
  malloc(size: number): number;
  free(pointer: number): void;
  hb_blob_create(data: number, length: number, mode: number, userData: number, destroy: number): number;
  hb_blob_destroy(blob: number): void;
  hb_blob_get_data(blob: number, length: number): number;
  hb_blob_get_length(blob: number): number;
  hb_face_create(blob: number, index: number): number;
  hb_face_destroy(face: number): void;
  hb_face_reference_blob(face: number): number;
  hb_set_add(set: number, value: number): void;
  hb_set_clear(set: number): void;
  hb_subset_input_create_or_fail(): number;
  hb_subset_input_destroy(input: number): void;
  hb_subset_input_set(input: number, which: number): number;
  hb_subset_input_unicode_set(input: number): number;
  hb_subset_input_get_flags(input: number): number;
  hb_subset_input_set_flags(input: number, flags: number): void;
  hb_subset_input_pin_axis_location(input: number, face: number, axis: number, value: number): number;
  hb_subset_input_set_axis_range(input: number, face: number, axis: number, min: number, max: number, default_: number): number;
  hb_subset_or_fail(face: number, input: number): number;
}

const HB_MEMORY_MODE_WRITABLE = 2;
const HB_SUBSET_SETS_DROP_TABLE_TAG = 3;
const HB_SUBSET_SETS_LAYOUT_FEATURE_TAG = 6;
const HB_SUBSET_FLAGS_NOTDEF_OUTLINE = 0x40;

const tag = (name: string) => [...name].reduce((value, char) => value * 256 + char.charCodeAt(0), 0);

async function loadSubsetter(root: string): Promise<Subsetter> {
  const wasm = readFileSync(createRequire(join(root, 'package.json')).resolve('harfbuzzjs/dist/harfbuzz-subset.wasm'));
  const { instance } = await WebAssembly.instantiate(wasm);
  (instance.exports._initialize as () => void)();
  return instance.exports as unknown as Subsetter;
}

/** One subset file cut to the characters given, its weight axis pinned to one value or kept over a range. */
async function cutFace(hb: Subsetter, woff2: Buffer, characters: number[], weight: number | [number, number]) {
  const sfnt = await decompress(woff2);
  const data = hb.malloc(sfnt.length);
  new Uint8Array(hb.memory.buffer).set(sfnt, data);
  const blob = hb.hb_blob_create(data, sfnt.length, HB_MEMORY_MODE_WRITABLE, 0, 0);
  const face = hb.hb_face_create(blob, 0);
  hb.hb_blob_destroy(blob);
  const input = hb.hb_subset_input_create_or_fail();
  try {
    if (!input) throw new Error('the font subsetter is out of memory');
    const unicodes = hb.hb_subset_input_unicode_set(input);
    for (const point of characters) hb.hb_set_add(unicodes, point);
    const features = hb.hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG);
    hb.hb_set_clear(features);
    for (const feature of SHAPING_FEATURES) hb.hb_set_add(features, tag(feature));
    const dropped = hb.hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const table of DROPPED_TABLES) hb.hb_set_add(dropped, tag(table));
    hb.hb_subset_input_set_flags(input, hb.hb_subset_input_get_flags(input) | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    const axis =
      typeof weight === 'number'
        ? hb.hb_subset_input_pin_axis_location(input, face, tag('wght'), weight)
        : hb.hb_subset_input_set_axis_range(input, face, tag('wght'), weight[0], weight[1], NaN);
    if (!axis) throw new Error(`the font has no weight axis that reaches ${weight}`);
    const subset = hb.hb_subset_or_fail(face, input);
    if (!subset) throw new Error('the font subsetter failed');
    const result = hb.hb_face_reference_blob(subset);
    const bytes = new Uint8Array(hb.memory.buffer, hb.hb_blob_get_data(result, 0), hb.hb_blob_get_length(result)).slice();
    hb.hb_blob_destroy(result);
    hb.hb_face_destroy(subset);
    return Buffer.from(await compress(bytes));
  } finally {
    if (input) hb.hb_subset_input_destroy(input);
    hb.hb_face_destroy(face);
    hb.free(data);
  }
}

interface Face {
  family: string;
  weight: number;
  file: string;
  range: number[];
  bytes: Buffer;
}

/** The code points of a unicode-range value such as "U+0000-00FF,U+0131". */
function codePoints(range: string): number[] {
  return range.split(',').flatMap((part) => {
    const [first, last = first] = part.trim().replace(/^U\+/i, '').split('-').map((hex) => parseInt(hex, 16));
    return Array.from({ length: last - first + 1 }, (_, index) => first + index);
  });
}

function unicodeRange(points: number[]): string {
  const hex = (point: number) => point.toString(16).toUpperCase().padStart(4, '0');
  const runs: [number, number][] = [];
  for (const point of [...points].sort((a, b) => a - b)) {
    const last = runs.at(-1);
    if (last && point === last[1] + 1) last[1] = point;
    else runs.push([point, point]);
  }
  return runs.map(([first, last]) => (first === last ? `U+${hex(first)}` : `U+${hex(first)}-${hex(last)}`)).join(',');
}

/**
 * Every character of the page's own texts: the strings of texts.ts and the
 * literal text of the components.
 */
function pageCharacters(src: string): Set<number> {
  const found = new Set<number>();
  const add = (value: string) => {
    for (const char of value) if (char >= ' ') found.add(char.codePointAt(0)!);
  };
  const visit = (node: unknown, strings: boolean) => {
    if (Array.isArray(node)) return node.forEach((item) => visit(item, strings));
    if (typeof node !== 'object' || node === null) return;
    const { type, value } = node as { type?: string; value?: unknown };
    if (type === 'JSXText' && typeof value === 'string') add(value);
    if (strings && type === 'Literal' && typeof value === 'string') add(value);
    if (strings && type === 'TemplateElement') add((value as { cooked: string }).cooked);
    for (const child of Object.values(node)) visit(child, strings);
  };
  for (const name of readdirSync(src)) {
    if (!/\.tsx?$/.test(name)) continue;
    const lang = name.endsWith('.tsx') ? 'tsx' : 'ts';
    visit(parseAst(readFileSync(join(src, name), 'utf8'), { lang }), name === 'texts.ts');
  }
  return found;
}

async function fontFaces(root: string): Promise<Face[]> {
  const hb = await loadSubsetter(root);
  const texts = pageCharacters(join(root, 'src'));
  const faces: Face[] = [];
  for (const { family, package: name, medium } of FONT_FAMILIES) {
    const folder = join(root, 'node_modules', name);
    const subsets: Record<string, string> = JSON.parse(readFileSync(join(folder, 'unicode.json'), 'utf8'));
    const stem = basename(name);
    const regular: Face[] = [];
    const mediums: Face[] = [];
    for (const [subset, range] of Object.entries(subsets)) {
      const source = readFileSync(join(folder, 'files', `${stem}-${subset}-wght-normal.woff2`));
      const points = codePoints(range);
      const file = (weight: number) => `${stem}-${subset}-${weight}.woff2`;
      regular.push({ family, weight: 400, file: file(400), range: points, bytes: await cutFace(hb, source, points, 400) });
      const used = medium ? points.filter((point) => texts.has(point)) : [];
      if (used.length === 0) continue;
      mediums.push({ family, weight: 500, file: file(500), range: used, bytes: await cutFace(hb, source, used, [400, 900]) });
    }
    faces.push(...regular, ...mediums);
  }
  return faces;
}

// In the packages' order: where two subsets' ranges overlap, the later face is the one used.
const fontCss = (faces: Face[]) =>
  faces
    .map((face) =>
      [
        '@font-face {',
        `  font-family: '${face.family}';`,
        '  font-style: normal;',
        '  font-display: swap;',
        `  font-weight: ${face.weight};`,
        `  src: url('./${face.file}') format('woff2');`,
        `  unicode-range: ${unicodeRange(face.range)};`,
        '}',
      ].join('\n'),
    )
    .join('\n\n') + '\n';

/** Writes a file whole or not at all, so a build running beside this one never reads half of it. */
function writeWhole(path: string, bytes: Buffer | string) {
  try {
    if (readFileSync(path).equals(Buffer.from(bytes))) return;
  } catch {
    // Not written yet.
  }
  writeFileSync(`${path}.${process.pid}`, bytes);
  renameSync(`${path}.${process.pid}`, path);
}

/** Makes the faces into Vite's cache folder; `virtual:fonts.css` is their stylesheet. */
function pageFonts(): Plugin {
  let root = '';
  let folder = '';
  return {
    name: 'vontrel-page-fonts',
    configResolved(config) {
      root = config.root;
      folder = join(config.cacheDir, 'fonts');
    },
    async buildStart() {
      const faces = await fontFaces(root);
      mkdirSync(folder, { recursive: true });
      for (const face of faces) writeWhole(join(folder, face.file), face.bytes);
      writeWhole(join(folder, 'fonts.css'), fontCss(faces));
    },
    resolveId: (id) => (id === 'virtual:fonts.css' ? join(folder, 'fonts.css') : null),
  };
}

export default defineConfig({
  plugins: [mockTransport, pageFonts()],
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    // Fonts and everything else must stay files: the page host serves each one from its table.
    assetsInlineLimit: 0,
    // The webviews that host the page load module preloads natively.
    modulePreload: { polyfill: false },
    // Cutting the font faces takes a few seconds of every build, by design.
    rolldownOptions: { checks: { bundlerTimings: false } },
  },
});
