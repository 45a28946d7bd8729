// Deterministic padding that compresses about as well as a real executable:
// short runs of skewed random bytes (literals) mixed with copies of recent
// runs (matches), tuned so a Brotli stream of it is ~59% of the input, the
// ratio of a real build of the editor. The seed picks the content, so two
// products of one size can still differ.
const MATCH_PER_MILLE = 330;
export const DEFAULT_SEED = 0x9e3779b9;

export function pad(product, size, seed = DEFAULT_SEED) {
  if (product.length > size) throw new Error(`product is ${product.length} bytes, more than ${size}`);
  const out = Buffer.alloc(size);
  product.copy(out);
  let s = seed >>> 0 || DEFAULT_SEED;
  const rnd = () => {
    s ^= s << 13; s >>>= 0; s ^= s >>> 17; s ^= s << 5; s >>>= 0;
    return s;
  };
  let i = product.length;
  while (i < size) {
    const len = 4 + (rnd() % 60);
    if (i > 65536 && rnd() % 1000 < MATCH_PER_MILLE) {
      const from = i - 1 - (rnd() % 65536);
      for (let k = 0; k < len && i < size; k++) out[i++] = out[from + k];
    } else {
      for (let k = 0; k < len && i < size; k++) {
        const r = rnd();
        out[i++] = r & (r >> 8) & 0xff;
      }
    }
  }
  return out;
}
