-- The Vim syntax (editors/vim) as Neovim shows a brain: every response
-- and task type, fragment type, keyword and token has its group, members
-- of a collection are members and lines of no kind comments. Run headless;
-- exits 1 on a failure. Environment: EDITORS (the editors/ folder), BRAIN.
vim.opt.runtimepath:prepend(os.getenv("EDITORS") .. "/vim")
vim.cmd("filetype on")
vim.cmd("syntax on")
vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("BRAIN")))
if vim.bo.filetype ~= "velmor" then
  io.stderr:write("vim syntax test: the file type is " .. vim.bo.filetype .. "\n")
  vim.cmd("cquit 1")
end

local failures = {}
-- The group at the first character of text on line (1-based).
local function expect(line, text, group)
  local content = vim.fn.getline(line)
  local at = content:find(text, 1, true)
  if not at then
    table.insert(failures, "line " .. line .. " has no " .. text)
    return
  end
  local name = vim.fn.synIDattr(vim.fn.synID(line, at, 1), "name")
  if name ~= group then table.insert(failures, "line " .. line .. " " .. text .. ": " .. name .. ", not " .. group) end
end

expect(2, "#", "velmorComment")
expect(4, "Start-Collection", "velmorKeyword")
expect(5, "tea", "velmorMember")
expect(6, "End-Collection", "velmorKeyword")
expect(8, "Start Proc", "velmorResponseType")
expect(10, "AND", "velmorFragmentType")
expect(11, "Mode Change", "velmorResponseType")
expect(15, "Halt Proc", "velmorResponseType")
expect(18, "^Member", "velmorToken")
expect(18, "Just Text", "velmorResponseType")
if #failures > 0 then
  io.stderr:write("vim syntax test:\n  " .. table.concat(failures, "\n  ") .. "\n")
  vim.cmd("cquit 1")
end
vim.cmd("qall!")
