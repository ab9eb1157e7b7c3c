// The VS Code extension's code under plain node: where it looks for
// probexdap, and what it hands the editor, with the editor's API played by a
// small stand-in.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const Module = require('node:module');
const path = require('node:path');

const EXTENSION = path.join(__dirname, '..', 'vscode');
const locate = require(path.join(EXTENSION, 'locate.js'));

// A machine with these files, this PATH and (Windows) this registry value.
function machine({ platform = 'linux', files = [], PATH = '', registry } = {}) {
  return {
    platform,
    env: platform === 'win32' ? { Path: PATH } : { PATH },
    isFile: (p) => files.includes(p),
    readRegistry: (key, value) =>
      key === locate.REGISTRY_KEY && value === locate.REGISTRY_VALUE ? registry : undefined,
  };
}

test('probexdap is found in the order the settings, the packages and PATH give', () => {
  const cases = [
    { name: 'the setting comes first', setting: '/opt/p/probexdap',
      host: { files: ['/opt/p/probexdap', '/usr/bin/probexdap'] }, found: '/opt/p/probexdap' },
    { name: 'Linux: the Debian package before PATH',
      host: { files: ['/usr/bin/probexdap', '/home/u/bin/probexdap'], PATH: '/home/u/bin:/usr/bin' },
      found: '/usr/bin/probexdap' },
    { name: 'Linux: PATH in its order when the package is missing',
      host: { files: ['/b/probexdap', '/c/probexdap'], PATH: '/a::/b:/c' }, found: '/b/probexdap' },
    { name: 'Windows: the installer\'s folder before PATH',
      host: { platform: 'win32', registry: 'C:\\Keil_v5\\C51\\BIN', PATH: 'C:\\tools',
              files: ['C:\\Keil_v5\\C51\\BIN\\probexdap.exe', 'C:\\tools\\probexdap.exe'] },
      found: 'C:\\Keil_v5\\C51\\BIN\\probexdap.exe' },
    { name: 'Windows: PATH (quoted folders too) without an installation',
      host: { platform: 'win32', PATH: 'C:\\Windows;"C:\\My Tools";C:\\x',
              files: ['C:\\My Tools\\probexdap.exe'] },
      found: 'C:\\My Tools\\probexdap.exe' },
    { name: 'Windows: the installer\'s folder lost its program: on to PATH',
      host: { platform: 'win32', registry: 'D:\\Probex', PATH: 'C:\\x', files: ['C:\\x\\probexdap.exe'] },
      found: 'C:\\x\\probexdap.exe' },
    { name: 'a setting naming no file is an error, not passed over', setting: '/nowhere/probexdap',
      host: { files: ['/usr/bin/probexdap'] }, error: /probex\.adapterPath names \/nowhere\/probexdap/ },
    { name: 'nowhere: the error says where it looked and what to do',
      host: { PATH: '/a:/b' }, error: /probexdap not found \(looked in the Debian package, PATH\).*probex\.adapterPath/ },
    { name: 'Windows, nowhere', host: { platform: 'win32', PATH: '' },
      error: /probexdap\.exe not found \(looked in nowhere\)/ },
  ];
  for (const c of cases) {
    const run = () => locate.findAdapter(c.setting || '', machine(c.host));
    if (c.error) assert.throws(run, c.error, c.name);
    else assert.equal(run(), c.found, c.name);
  }
});

test('the installer\'s folder is read from reg query\'s answer', () => {
  const cases = [
    ['\r\nHKEY_LOCAL_MACHINE\\Software\\Probex\r\n    InstallDir    REG_SZ    C:\\Keil_v5\\C51\\BIN\r\n\r\n',
     'C:\\Keil_v5\\C51\\BIN'],
    ['HKEY_LOCAL_MACHINE\\Software\\Probex\n    InstallDir    REG_SZ    C:\\Program Files (x86)\\Probex\n',
     'C:\\Program Files (x86)\\Probex'],
    ['HKEY_LOCAL_MACHINE\\Software\\Probex\n\tInstallDir\tREG_EXPAND_SZ\tC:\\P\n', 'C:\\P'],
    ['HKEY_LOCAL_MACHINE\\Software\\Probex\n    Version    REG_SZ    1.0.0\n', undefined],
    ['HKEY_LOCAL_MACHINE\\Software\\Probex\n    InstallDir    REG_DWORD    0x1\n', undefined],
    ['', undefined],
  ];
  for (const [output, folder] of cases) assert.equal(locate.parseRegQuery(output), folder, output);
});

// The extension loaded with `vscode` answered by a stand-in that records
// what is registered.
function loadExtension({ adapterPath }) {
  const registered = { factories: {}, providers: {}, errors: [] };
  const vscode = {
    workspace: { getConfiguration: (section) => ({
      get: (key, otherwise) => (section === 'probex' && key === 'adapterPath' ? adapterPath : otherwise),
    }) },
    window: { showErrorMessage: (text) => registered.errors.push(text) },
    debug: {
      registerDebugAdapterDescriptorFactory: (type, factory) => {
        registered.factories[type] = factory;
        return { dispose() {} };
      },
      registerDebugConfigurationProvider: (type, provider) => {
        registered.providers[type] = provider;
        return { dispose() {} };
      },
    },
    DebugAdapterExecutable: class {
      constructor(command, args, options) {
        Object.assign(this, { command, args, options });
      }
    },
  };
  const resolve = Module._resolveFilename;
  Module._resolveFilename = function (request, ...rest) {
    return request === 'vscode' ? 'vscode' : resolve.call(this, request, ...rest);
  };
  require.cache.vscode = { id: 'vscode', filename: 'vscode', loaded: true, exports: vscode };
  const file = path.join(EXTENSION, 'extension.js');
  delete require.cache[file];
  try {
    const extension = require(file);
    const context = { subscriptions: [] };
    extension.activate(context);
    registered.subscriptions = context.subscriptions.length;
  } finally {
    Module._resolveFilename = resolve;
    delete require.cache.vscode;
  }
  return registered;
}

test('the extension starts the adapter it found, in the project, on the probe asked for', () => {
  // node itself stands in for probexdap: a file that exists.
  const ext = loadExtension({ adapterPath: process.execPath });
  assert.deepEqual(Object.keys(ext.factories), ['probex']);
  assert.deepEqual(Object.keys(ext.providers), ['probex']);
  assert.equal(ext.subscriptions, 2, 'both are disposed with the extension');
  const folder = { uri: { fsPath: '/work/blinky' } };
  const cases = [
    { name: 'a real probe', session: { workspaceFolder: folder, configuration: { mcu: 'KYRAM2' } },
      options: { cwd: '/work/blinky' } },
    { name: 'the virtual probe',
      session: { workspaceFolder: folder, configuration: { virtualProbe: '/tmp/probex/s-vid_1d7f&pid_0002' } },
      options: { cwd: '/work/blinky', env: { PROBEX_VIRTUAL: '/tmp/probex/s-vid_1d7f&pid_0002' } } },
    { name: 'no folder open', session: { configuration: {} }, options: {} },
  ];
  for (const c of cases) {
    const descriptor = ext.factories.probex.createDebugAdapterDescriptor(c.session);
    assert.equal(descriptor.command, process.execPath, c.name);
    assert.deepEqual(descriptor.args, ['--stdio'], c.name);
    assert.deepEqual(descriptor.options, c.options, c.name);
  }
  const missing = loadExtension({ adapterPath: '/nowhere/probexdap' });
  assert.throws(() => missing.factories.probex.createDebugAdapterDescriptor({ configuration: {} }),
                /probex\.adapterPath names \/nowhere\/probexdap/);
});

test('a configuration without program or mcu is stopped with a message', () => {
  const ext = loadExtension({ adapterPath: '' });
  const provider = ext.providers.probex;
  const full = { type: 'probex', request: 'launch', name: 'x', program: '/a.ihx', mcu: 'KYRAM1' };
  assert.equal(provider.resolveDebugConfiguration(undefined, full), full);
  // No launch.json: null opens one with the initial configuration.
  assert.equal(provider.resolveDebugConfiguration(undefined, {}), null);
  assert.equal(provider.resolveDebugConfiguration(undefined, { ...full, mcu: undefined }), undefined);
  assert.equal(provider.resolveDebugConfiguration(undefined, { type: 'probex', request: 'attach', name: 'y' }),
               undefined);
  assert.deepEqual(ext.errors, ['The Probex configuration "x" needs mcu.',
                                'The Probex configuration "y" needs program and mcu.']);
});
