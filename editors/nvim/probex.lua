-- nvim-dap: the `probex` adapter (probexdap) and configurations for SDCC C
-- programs on Kyra 8051 chips.
--
-- Copy this file to ~/.config/nvim/lua/probex.lua and put require('probex')
-- in init.lua after nvim-dap is loaded. probexdap is on PATH once the Debian
-- package is installed (/usr/bin/probexdap); for another one, set PROBEXDAP
-- to its full path (stage/native/probexdap of a build, probexdap.exe on
-- Windows).
local dap = require('dap')

-- A configuration's `virtualProbe` is the endpoint of the virtual probe
-- (probexsim --endpoint), which probexdap reads from PROBEX_VIRTUAL.
dap.adapters.probex = function(callback, config)
  -- The driver keeps its Flash Download settings below the current folder.
  local options = { cwd = vim.fn.getcwd() }
  if config.virtualProbe and config.virtualProbe ~= '' then
    options.env = vim.tbl_extend('force', vim.fn.environ(), { PROBEX_VIRTUAL = config.virtualProbe })
  end
  callback({
    type = 'executable',
    command = os.getenv('PROBEXDAP') or 'probexdap',
    args = { '--stdio' },
    options = options,
  })
end

local configurations = {
  {
    type = 'probex',
    request = 'launch',
    name = 'Kyra: debug app.c',
    program = '${workspaceFolder}/build/app.ihx',
    mcu = 'KYRAM2',
    sourceDirs = { '${workspaceFolder}' },
    stopOnEntry = true,
  },
  {
    type = 'probex',
    request = 'launch',
    name = 'Kyra: debug app.c on the virtual probe',
    program = '${workspaceFolder}/build/app.ihx',
    mcu = 'KYRAM1',
    sourceDirs = { '${workspaceFolder}' },
    stopOnEntry = true,
    virtualProbe = '/tmp/probex/sim-vid_1d7f&pid_0002',
  },
  {
    type = 'probex',
    request = 'attach',
    name = 'Kyra: attach to app.c',
    program = '${workspaceFolder}/build/app.ihx',
    mcu = 'KYRAM2',
    sourceDirs = { '${workspaceFolder}' },
  },
}

-- Added to the C configurations there may already be.
dap.configurations.c = dap.configurations.c or {}
for _, configuration in ipairs(configurations) do
  table.insert(dap.configurations.c, configuration)
end
