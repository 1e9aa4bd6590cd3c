" Vim syntax for Velmor brain scripts (*.vlf); docs/editors.md says how to
" install it. A line's first word says what it is; everything else is
" fields in braces or ended by commas. Lines that start with no keyword are
" skipped by the reader, so they are shown as comments; between
" Start-Collection and End-Collection every line is a member.
if exists("b:current_syntax")
  finish
endif
syntax case ignore

" Anything not claimed below is a line the reader skips.
syntax match velmorComment /^.*$/ contains=NONE
syntax match velmorHeader /^\s*Velmor 9\.0 Velmor-Language File\s*$/

" Line keywords (no word boundary after them in the reader; shown as words).
syntax match velmorKeyword /^\s*\zs\%(FACT\|START-COLLECTION\|END-COLLECTION\|MODE\|STATE\|PROCEDURE\|STEP\|FOR-MODE\|FOR-STEP\|THRESHOLD\|FOR-STATE\|FRAGMENT\|RESPONSE\|TASK\|NAME-OBJECT\|AUTO-NAME\|INCLUDE\)\>/ nextgroup=velmorRest
syntax match velmorLine /^\s*\%(FACT\|START-COLLECTION\|END-COLLECTION\|MODE\|STATE\|PROCEDURE\|STEP\|FOR-MODE\|FOR-STEP\|THRESHOLD\|FOR-STATE\|FRAGMENT\|RESPONSE\|TASK\|NAME-OBJECT\|AUTO-NAME\|INCLUDE\).*$/ contains=velmorKeyword,velmorField,velmorFragmentType,velmorResponseType,velmorNumber

" Fields, with the expansion tokens they may hold.
syntax region velmorField matchgroup=velmorBrace start=/{/ end=/}/ contained contains=velmorToken,velmorNested
syntax region velmorNested start=/{/ end=/}/ contained transparent contains=velmorToken,velmorNested
syntax match velmorToken /\^\%(Fact\|SysFact\|Member\|MemberSub\|Members\|MemberX\|MemberZ\|State\|Remain\|Input\|LastOut\|LastPat\|LastSPat\|LastFrag\|LastResp\|LastTask\|LastKnow\|AutoName\|Add\|Sub\|Mul\|Div\|Extr\){/me=e-1 contained

" The 17 fragment types after "Fragment", the response and task types after a field.
syntax match velmorFragmentType /\%(Fragment\s\+\)\@<=\%(AND\|OR\|NOT\|CUSTOM-Sub\|CUSTOM\|Data-Match\|External\|State-Match\|In Collection-Sub\|In Collection\|Volition\|Out-Match\|Initialize\|Finalize\|Do-Before\|Do-After\|EXTRACT\)\>/ contained
" (The field before a type has ended at its brace, which the field owns, so
" the brace and comma are looked behind for.)
syntax match velmorResponseType /\%(}\s*,\s*\)\@<=\%(Just Text\|Mode Change\|Nested\|Assignment\|Action\|Reset Hits\|State Change\|Reset State\|Task List\|Reset KM Hits\|Reset Brain Hits\|Add To Collection\|Remove From Collection\|Submit This\|Log This\|Start Proc\|Goto Step\|Halt Proc\|Ask Lorewell\|Call Proc\|Proc Return\|Self Modify\|Load Collection\|Save Collection\|Clear Collection\|Parse Collection\|Delete Object\|Make Code\|Merge Collection\|Do Response For\|Words To Collection\|Create AutoPattern\|Add Response\|Add Fragment\|Set Unsorted\|Set Label\|Goto\|BranchIf\|CallDLL\)\ze\s*,/ contained
" Members: every line of a collection up to its End-Collection line.
syntax region velmorCollection start=/^\s*START-COLLECTION/ matchgroup=velmorKeyword end=/^\s*END-COLLECTION.*$/ keepend contains=velmorMember,velmorCollectionStart
syntax match velmorMember /^\%(\s*END-COLLECTION\)\@!.*$/ contained
syntax match velmorCollectionStart /^\s*START-COLLECTION.*$/ contained contains=velmorKeyword,velmorField
syntax match velmorNumber /\<-\?\d\+\%(\.\d\+\)\?\%([eE]-\?\d\+\)\?\>/ contained

highlight default link velmorComment Comment
highlight default link velmorHeader PreProc
highlight default link velmorKeyword Statement
highlight default link velmorBrace Delimiter
highlight default link velmorField String
highlight default link velmorToken Identifier
highlight default link velmorFragmentType Type
highlight default link velmorResponseType Type
highlight default link velmorNumber Number
highlight default link velmorMember String

let b:current_syntax = "velmor"
