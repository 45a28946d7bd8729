// Where a release may read and write. The build folder is emptied when the
// build starts, so nothing the release needs may lie in it, and a folder is
// emptied only when an earlier release made it; the output folder must be one
// the release can make and write. Each rule answers with the one line the
// release refuses with, or null.
import fs from 'node:fs';
import path from 'node:path';

// What an earlier release's build folder carries from the moment it is made.
export const buildMarker = '.vontrel-release-build';

// PATH made absolute with every link in the part that exists resolved, as
// `realpath -m` gives it: a path is inside a folder when its resolved form is.
export function resolved(given) {
  const absolute = path.resolve(given);
  let existing = absolute;
  const rest = [];
  while (true) {
    try {
      return path.join(fs.realpathSync(existing), ...rest);
    } catch {
      const parent = path.dirname(existing);
      if (parent === existing) return absolute;
      rest.unshift(path.basename(existing));
      existing = parent;
    }
  }
}

export const isInside = (folder, file) => `${file}/`.startsWith(`${folder}/`);

// The product, the output folder or a signing file (WHAT names the variable)
// inside the build folder BUILD, all resolved.
export function insideBuildProblem(build, { product, out, file, variable }) {
  if (product !== undefined && isInside(build, product)) {
    return `the product ${product} is inside the build folder ${build}, which is emptied first`;
  }
  if (out !== undefined && isInside(build, out)) {
    return `the output folder ${out} is inside the build folder ${build}, which is emptied first: give an --out elsewhere`;
  }
  if (file !== undefined && isInside(build, file)) {
    return `${file} (${variable}) is inside the build folder ${build}, which is emptied first`;
  }
  return null;
}

// A build folder that holds anything other than an earlier release's build.
export function buildFolderProblem(build) {
  if (!fs.existsSync(build)) return null;
  try {
    if (fs.statSync(path.join(build, buildMarker)).isFile()) return null;
  } catch {
    // No marker (or BUILD is a file): not a folder this release made.
  }
  let empty;
  try {
    empty = fs.readdirSync(build).length === 0;
  } catch {
    empty = false;
  }
  return empty ? null : `${build} holds files of something else, not an earlier release build: give another --build-dir`;
}

// The output folder OUT cannot be made or written where its nearest
// existing folder is.
export function outFolderProblem(out) {
  let existing = out;
  while (!fs.existsSync(existing)) existing = path.dirname(existing);
  if (!fs.statSync(existing).isDirectory()) return `the output folder ${out} cannot be made: ${existing} is not a folder`;
  try {
    fs.accessSync(existing, fs.constants.W_OK);
  } catch {
    return `the output folder ${out} cannot be written: ${existing} is read-only`;
  }
  return null;
}
