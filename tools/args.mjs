// The command line of a build tool, read by node:util's parseArgs: the
// switches a tool declares and nothing else. A command line that does not
// parse (an unknown switch, a switch without its value) or that `complete`
// refuses prints the tool's usage line and exits 2, the way every tool has
// always answered a missing switch.
import { parseArgs } from 'node:util';

/** `{ values, positionals }` of process.argv, as parseArgs returns them. */
export function commandLine(usage, { complete = () => true, ...config } = {}) {
  let parsed;
  try {
    parsed = parseArgs({ ...config, strict: true });
  } catch {
    parsed = null;
  }
  if (!parsed || !complete(parsed)) {
    console.error(usage);
    process.exit(2);
  }
  return parsed;
}
