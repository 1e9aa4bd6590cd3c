" Velmor brain scripts: *.vlf files.
autocmd BufRead,BufNewFile *.vlf setfiletype velmor
