// A tree of JSON fields that edits the text in place: each commit replaces
// only the characters of the changed value, key or member.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { ContextMenu, type ContextMenuItem } from "../shared/ContextMenu";
import { addMember, numeral, removeMember, renameKey, setValue, type JsonValue } from "./json/edits";
import { isJsonNumber, pathOf, TYPE_NAMES, type JsonNode } from "./json/reader";
import { UndoableInput } from "./UndoableInput";

export interface FieldEditorProps {
  root: JsonNode;
  commit(next: string): void;
  textRef: { current: string };
  addLabel?: string;
  startAdding?: boolean;
  onAddEnd?(): void;
  blankIsEmpty?: boolean;
  onEditingChange?(open: boolean, commit: (() => void) | null): void;
}

interface Ctx {
  edit(change: (text: string) => string): void;
  setOpen(commit: (() => void) | null): void;
  blankIsEmpty: boolean;
  menu(e: React.MouseEvent, node: JsonNode, startRename: () => void): void;
}

const FieldCtx = createContext<Ctx | null>(null);
const useCtx = () => useContext(FieldCtx)!;

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
export const countText = (node: JsonNode): string =>
  node.type === "object"
    ? plural(node.children.length, "field", "fields")
    : node.type === "array"
      ? plural(node.children.length, "item", "items")
      : "1 value";

const isScalar = (n: JsonNode) => n.type !== "object" && n.type !== "array";
const nameOf = (n: JsonNode) => (n.key !== undefined ? n.key : n.index !== undefined ? String(n.index + 1) : "");

// What the add row's value text means.
export function typedValue(text: string, blankIsEmpty: boolean): JsonValue {
  if (text === "true") return true;
  if (text === "false") return false;
  if (text === "null") return null;
  if (text === "") return blankIsEmpty ? null : "";
  if (/^-?\d+(\.\d+)?$/.test(text)) return numeral(text);
  return text;
}

// The value to write for an edited scalar, "invalid" or null for nothing.
export function editedValue(node: JsonNode, text: string): JsonValue | "invalid" | null {
  if (node.type === "number") {
    const t = text.trim();
    if (t === "" || !Number.isFinite(Number(t))) return "invalid";
    if (t === node.value) return null;
    return numeral(isJsonNumber(t) ? t : String(Number(t)));
  }
  if (node.type === "null" && text.trim() === "") return null;
  if (node.type === "string" && text === node.value) return null;
  return text;
}

function ValueEditor({ node }: { node: JsonNode }) {
  const ctx = useCtx();
  const [text, setText] = useState<string | null>(null);
  const [invalid, setInvalid] = useState(false);
  const textNow = useRef<string | null>(null);
  textNow.current = text;
  const finish = useCallback(() => {
    const t = textNow.current;
    if (t === null) return true;
    const v = editedValue(node, t);
    if (v === "invalid") {
      setInvalid(true);
      return false;
    }
    setText(null);
    setInvalid(false);
    ctx.setOpen(null);
    if (v !== null) ctx.edit((src) => setValue(src, node, v));
    return true;
  }, [node, ctx]);
  if (node.type === "boolean")
    return (
      <button
        type="button"
        role="switch"
        aria-checked={node.value === true}
        className="field-editor__switch"
        onClick={() => ctx.edit((src) => setValue(src, node, !node.value))}
      >
        {node.value ? "Yes" : "No"}
      </button>
    );
  if (text === null)
    return (
      <button
        type="button"
        className="field-editor__value"
        onClick={() => {
          const initial = node.type === "null" ? "" : String(node.value);
          setText(initial);
          ctx.setOpen(() => void finish());
        }}
      >
        {node.type === "null" ? "Empty" : node.value === "" ? '""' : String(node.value)}
      </button>
    );
  return (
    <>
      <UndoableInput
        className="field-editor__input"
        autoFocus
        aria-label={`Value of ${nameOf(node)}`}
        aria-invalid={invalid || undefined}
        value={text}
        onValue={(t) => {
          setText(t);
          setInvalid(false);
        }}
        onBlur={() => void finish()}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            finish();
          } else if (e.key === "Escape") {
            e.preventDefault();
            setText(null);
            setInvalid(false);
            ctx.setOpen(null);
          }
        }}
      />
      {invalid ? <span className="field-editor__invalid">Not a number</span> : null}
    </>
  );
}

function KeyLabel({
  node,
  renaming,
  setRenaming,
  onClick,
}: {
  node: JsonNode;
  renaming: boolean;
  setRenaming(on: boolean): void;
  onClick?(): void;
}) {
  const ctx = useCtx();
  const [text, setText] = useState(node.key ?? "");
  useEffect(() => setText(node.key ?? ""), [node.key, renaming]);
  if (node.key === undefined) return <span className="field-editor__key">{nameOf(node)}</span>;
  if (!renaming)
    return (
      <span className="field-editor__key" onDoubleClick={() => setRenaming(true)} onClick={onClick}>
        {node.key}
      </span>
    );
  const done = (save: boolean) => {
    setRenaming(false);
    const t = text.trim();
    if (save && t && t !== node.key) ctx.edit((src) => renameKey(src, node, t));
  };
  return (
    <UndoableInput
      className="field-editor__input"
      autoFocus
      aria-label="Field name"
      value={text}
      onValue={setText}
      onBlur={() => done(true)}
      onKeyDown={(e) => {
        if (e.key === "Enter") done(true);
        else if (e.key === "Escape") done(false);
      }}
    />
  );
}

function ScalarRow({ node }: { node: JsonNode }) {
  const ctx = useCtx();
  const [renaming, setRenaming] = useState(false);
  return (
    <div
      className="field-editor__row"
      data-path={pathOf(node)}
      onContextMenu={(e) => ctx.menu(e, node, () => setRenaming(true))}
    >
      <KeyLabel node={node} renaming={renaming} setRenaming={setRenaming} />
      <ValueEditor node={node} />
      <span className="field-editor__type">{TYPE_NAMES[node.type]}</span>
      <button
        type="button"
        className="field-editor__menu"
        aria-label="Field options"
        onClick={(e) => ctx.menu(e, node, () => setRenaming(true))}
      >
        ⋯
      </button>
    </div>
  );
}

function AddRow({
  group,
  label,
  startAdding,
  onAddEnd,
}: {
  group: JsonNode;
  label: string;
  startAdding?: boolean;
  onAddEnd?(): void;
}) {
  const ctx = useCtx();
  const [adding, setAdding] = useState(startAdding === true);
  const [name, setName] = useState("");
  const [value, setValue] = useState("");
  useEffect(() => {
    if (startAdding) setAdding(true);
  }, [startAdding]);
  const end = () => {
    setAdding(false);
    setName("");
    setValue("");
    onAddEnd?.();
  };
  const save = () => {
    if (group.type === "object" ? !name.trim() : !value.trim()) return end();
    const v = typedValue(value, ctx.blankIsEmpty);
    ctx.edit((src) => addMember(src, group, group.type === "object" ? name.trim() : null, v));
    end();
  };
  if (!adding)
    return (
      <div className="field-editor__add">
        <button type="button" onClick={() => setAdding(true)}>
          {label}
        </button>
      </div>
    );
  const keys = (e: React.KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      save();
    } else if (e.key === "Escape") end();
  };
  return (
    <div className="field-editor__add">
      {group.type === "object" ? (
        <UndoableInput
          className="field-editor__input"
          autoFocus
          placeholder="name"
          aria-label="name"
          value={name}
          onValue={setName}
          onKeyDown={keys}
        />
      ) : null}
      <UndoableInput
        className="field-editor__input"
        autoFocus={group.type !== "object"}
        placeholder="value"
        aria-label="value"
        value={value}
        onValue={setValue}
        onKeyDown={keys}
      />
      <button type="button" onClick={save}>
        Add
      </button>
    </div>
  );
}

function Chips({ node }: { node: JsonNode }) {
  const [adding, setAdding] = useState(false);
  return (
    <div className="field-editor__chips">
      {node.children.map((c) => (
        <span key={c.start} className="field-editor__chip-wrap">
          <ValueEditor node={c} />
        </span>
      ))}
      {adding ? (
        <AddRow group={node} label="Add" startAdding onAddEnd={() => setAdding(false)} />
      ) : (
        <button type="button" className="field-editor__chip" onClick={() => setAdding(true)}>
          Add
        </button>
      )}
    </div>
  );
}

function ObjectTable({ node }: { node: JsonNode }) {
  const keys: string[] = [];
  for (const item of node.children)
    for (const c of item.children) if (keys.length < 8 && !keys.includes(c.key!)) keys.push(c.key!);
  return (
    <table className="field-editor__table">
      <thead>
        <tr>
          {keys.map((k) => (
            <th key={k}>{k}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {node.children.map((item) => (
          <tr key={item.start}>
            {keys.map((k) => {
              const cell = item.children.find((c) => c.key === k);
              return (
                <td key={k}>{cell ? isScalar(cell) ? <ValueEditor node={cell} /> : TYPE_NAMES[cell.type] : null}</td>
              );
            })}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function GroupBody({
  node,
  addLabel,
  startAdding,
  onAddEnd,
}: {
  node: JsonNode;
  addLabel: string;
  startAdding?: boolean;
  onAddEnd?(): void;
}) {
  const scalars =
    node.type === "array" && node.children.length >= 1 && node.children.length <= 24 && node.children.every(isScalar);
  const objects = node.type === "array" && node.children.length > 0 && node.children.every((c) => c.type === "object");
  let content: ReactNode;
  if (scalars) content = <Chips node={node} />;
  else if (objects) content = <ObjectTable node={node} />;
  else
    content = node.children.map((c) =>
      isScalar(c) ? <ScalarRow key={c.memberStart} node={c} /> : <GroupNode key={c.memberStart} node={c} />,
    );
  return (
    <>
      {content}
      {scalars ? null : <AddRow group={node} label={addLabel} startAdding={startAdding} onAddEnd={onAddEnd} />}
    </>
  );
}

function GroupNode({ node }: { node: JsonNode }) {
  const ctx = useCtx();
  const [open, setOpen] = useState(true);
  const [renaming, setRenaming] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const name = nameOf(node);
  return (
    <div className="field-editor__group" data-path={pathOf(node)}>
      <div
        className="field-editor__head"
        onClick={() => !renaming && setOpen((o) => !o)}
        onContextMenu={(e) => ctx.menu(e, node, () => setRenaming(true))}
      >
        <button
          type="button"
          className="field-editor__chevron"
          aria-label={`${open ? "Collapse" : "Expand"} ${name}`}
          aria-expanded={open}
        >
          {open ? "▾" : "▸"}
        </button>
        <span
          onClick={(e) => {
            if (node.key === undefined) return;
            e.stopPropagation();
            if (timer.current) clearTimeout(timer.current);
            if (e.detail >= 2) {
              timer.current = null;
              setRenaming(true);
              return;
            }
            timer.current = setTimeout(() => setOpen((o) => !o), 220);
          }}
        >
          <KeyLabel node={node} renaming={renaming} setRenaming={setRenaming} />
        </span>
        <span className="field-editor__count">{countText(node)}</span>
        <button
          type="button"
          className="field-editor__menu"
          aria-label="Field options"
          onClick={(e) => {
            e.stopPropagation();
            ctx.menu(e, node, () => setRenaming(true));
          }}
        >
          ⋯
        </button>
      </div>
      {open ? (
        <div className="field-editor__children">
          <GroupBody node={node} addLabel={node.type === "object" ? "Add field" : "Add item"} />
        </div>
      ) : null}
    </div>
  );
}

export function FieldEditor({
  root,
  commit,
  textRef,
  addLabel = "Add field",
  startAdding,
  onAddEnd,
  blankIsEmpty = false,
  onEditingChange,
}: FieldEditorProps) {
  const [menu, setMenu] = useState<{ x: number; y: number; items: ContextMenuItem[] } | null>(null);
  const changeRef = useRef(onEditingChange);
  changeRef.current = onEditingChange;
  const ctx: Ctx = {
    edit: (change) => commit(change(textRef.current)),
    setOpen: (fn) => changeRef.current?.(fn !== null, fn),
    blankIsEmpty,
    menu: (e, node, startRename) => {
      e.preventDefault();
      const items: ContextMenuItem[] = [];
      if (node.key !== undefined) items.push({ label: "Rename", action: startRename });
      items.push({
        label: node.key !== undefined ? "Delete field" : "Delete item",
        action: () => commit(removeMember(textRef.current, node)),
      });
      setMenu({ x: e.clientX, y: e.clientY, items });
    },
  };
  return (
    <FieldCtx.Provider value={ctx}>
      <div className="field-editor">
        {isScalar(root) ? (
          <ScalarRow node={root} />
        ) : (
          <GroupBody
            node={root}
            addLabel={root.type === "array" && addLabel === "Add field" ? "Add item" : addLabel}
            startAdding={startAdding}
            onAddEnd={onAddEnd}
          />
        )}
      </div>
      {menu ? <ContextMenu x={menu.x} y={menu.y} items={menu.items} onClose={() => setMenu(null)} /> : null}
    </FieldCtx.Provider>
  );
}
