#!/usr/bin/env node
// The web addresses a release publishes (the download, the maker's site, the
// privacy and licence pages) must be real ones a user can reach: https://,
// and on a host that can belong to a maker. Names reserved for examples and
// tests (RFC 2606, RFC 6761) never resolve on the internet, so an address on
// one is a placeholder that slipped through.
//
//   node addresses.mjs URL
//       prints nothing and exits 0 when URL can be published; otherwise one
//       line saying why on stderr, and exit code 1
//
// No package is needed, so the release checks its arguments with this before
// it looks for the packages it installs, or builds anything.
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';

// Second-level names reserved for documentation, with every name under them.
const exampleDomains = ['example.com', 'example.net', 'example.org'];
// Top-level names that are never delegated: every name under them is reserved.
const reservedTopLevel = ['example', 'test', 'invalid', 'localhost'];

// The reserved zone HOST lies in (".example", "example.com"), or null. HOST
// is as the URL parser gives it: lower case, percent escapes decoded.
export function reservedZone(host) {
  const name = host.replace(/\.$/, '');
  const last = name.slice(name.lastIndexOf('.') + 1);
  if (reservedTopLevel.includes(last)) return `.${last}`;
  return exampleDomains.find((d) => name === d || name.endsWith(`.${d}`)) ?? null;
}

// Why the host of URL (a parsed URL) is no maker's, or null.
export function hostProblem(url) {
  const host = url.hostname.replace(/\.$/, '');
  // What localhost names, written as a number: the computer itself.
  if (/^127(\.\d+){3}$/.test(host) || host === '[::1]') return `is on ${host}, the computer's own address, not a maker's site`;
  const zone = reservedZone(host);
  if (zone === null) return null;
  const under = zone === host || zone === `.${host}` ? '' : ` under ${zone}`;
  return `is on ${host}, a reserved name${under} that no site on the internet can have`;
}

// Why TEXT cannot be published, as the end of a sentence that starts with the
// address, or null when it can.
export function addressProblem(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return 'is not a web address';
  }
  if (url.protocol !== 'https:') return 'is not an https:// address';
  return hostProblem(url);
}

function main(argv) {
  if (argv.length !== 1) {
    console.error('usage: addresses.mjs URL');
    return 2;
  }
  const problem = addressProblem(argv[0]);
  if (problem === null) return 0;
  console.error(problem);
  return 1;
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2));
}
