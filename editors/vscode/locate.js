// Where probexdap is. Kept apart from the editor's API so it can be run and
// checked with plain node: everything it asks of the machine comes in `host`.
'use strict';
const path = require('path');

// Where the Debian package puts its launcher.
const LINUX_INSTALLED = '/usr/bin/probexdap';
// Where the Windows installer records the folder it installed into (the
// installer is 32-bit, so 64-bit Windows keeps the value in the 32-bit view).
const REGISTRY_KEY = 'HKLM\\Software\\Probex';
const REGISTRY_VALUE = 'InstallDir';

function adapterName(platform) {
  return platform === 'win32' ? 'probexdap.exe' : 'probexdap';
}

// The value of `reg query KEY /v VALUE` output, or undefined.
function parseRegQuery(output, value = REGISTRY_VALUE) {
  for (const line of String(output).split(/\r?\n/)) {
    const fields = line.trim().split(/\s{2,}|\t+/);
    if (fields.length >= 3 && fields[0].toLowerCase() === value.toLowerCase() &&
        /^REG_(EXPAND_)?SZ$/.test(fields[1]))
      return fields.slice(2).join('  ');
  }
  return undefined;
}

// The places to look, first to last, each with why it is looked at.
//   host.platform      process.platform
//   host.env           the environment (PATH)
//   host.readRegistry  (key, value) => string | undefined; Windows only
function candidates(host) {
  const name = adapterName(host.platform);
  const p = host.platform === 'win32' ? path.win32 : path.posix;
  const places = [];
  if (host.platform === 'win32') {
    const folder = host.readRegistry && host.readRegistry(REGISTRY_KEY, REGISTRY_VALUE);
    if (folder) places.push({ path: p.join(folder, name), from: 'the installer\'s folder' });
  } else if (host.platform === 'linux') {
    places.push({ path: LINUX_INSTALLED, from: 'the Debian package' });
  }
  const env = host.env || {};
  // Windows spells the variable as it likes.
  const key = Object.keys(env).find((k) => k.toUpperCase() === 'PATH');
  const search = key ? env[key] : '';
  for (const dir of search.split(host.platform === 'win32' ? ';' : ':')) {
    if (dir) places.push({ path: p.join(dir.replace(/^"(.*)"$/, '$1'), name), from: 'PATH' });
  }
  return places;
}

// The adapter's full path. The setting, when given, is the only place: a
// wrong setting is reported rather than quietly passed over.
function findAdapter(setting, host) {
  if (setting) {
    if (host.isFile(setting)) return setting;
    throw new Error(`probex.adapterPath names ${setting}, which is not a file`);
  }
  const places = candidates(host);
  const found = places.find((place) => host.isFile(place.path));
  if (found) return found.path;
  const name = adapterName(host.platform);
  throw new Error(`${name} not found (looked in ${places.length ? [...new Set(places.map((x) => x.from))].join(', ') : 'nowhere'}): ` +
                  'install the Probex package, or set probex.adapterPath to its full path');
}

module.exports = { findAdapter, candidates, parseRegQuery, adapterName, LINUX_INSTALLED, REGISTRY_KEY, REGISTRY_VALUE };
