// The `probex` debug type: starts probexdap, which speaks the Debug Adapter
// Protocol on its standard input and output.
'use strict';
const vscode = require('vscode');
const cp = require('child_process');
const fs = require('fs');
const { findAdapter, parseRegQuery } = require('./locate.js');

function isFile(p) {
  try {
    return fs.statSync(p).isFile();
  } catch {
    return false;
  }
}

function readRegistry(key, value) {
  try {
    const output = cp.execFileSync('reg', ['query', key, '/v', value, '/reg:32'],
                                   { encoding: 'utf8', windowsHide: true, timeout: 5000 });
    return parseRegQuery(output, value);
  } catch {
    return undefined; // not installed
  }
}

const machine = { platform: process.platform, env: process.env, isFile, readRegistry };

class AdapterFactory {
  createDebugAdapterDescriptor(session) {
    const setting = vscode.workspace.getConfiguration('probex').get('adapterPath', '');
    const adapter = findAdapter(setting, machine);
    const options = {};
    // The driver keeps its Flash Download settings below the current folder:
    // the project's, not the editor's.
    if (session.workspaceFolder) options.cwd = session.workspaceFolder.uri.fsPath;
    const virtualProbe = session.configuration.virtualProbe;
    if (virtualProbe) options.env = { PROBEX_VIRTUAL: virtualProbe };
    return new vscode.DebugAdapterExecutable(adapter, ['--stdio'], options);
  }
}

class ConfigurationProvider {
  resolveDebugConfiguration(folder, config) {
    // F5 without a launch.json: open one with the initial configuration.
    if (!config.type && !config.request && !config.name) return null;
    const missing = ['program', 'mcu'].filter((name) => !config[name]);
    if (missing.length) {
      vscode.window.showErrorMessage(
          `The Probex configuration "${config.name || ''}" needs ${missing.join(' and ')}.`);
      return undefined;
    }
    return config;
  }
}

function activate(context) {
  context.subscriptions.push(
      vscode.debug.registerDebugAdapterDescriptorFactory('probex', new AdapterFactory()),
      vscode.debug.registerDebugConfigurationProvider('probex', new ConfigurationProvider()));
}

function deactivate() {}

module.exports = { activate, deactivate };
