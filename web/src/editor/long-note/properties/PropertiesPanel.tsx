// The note's front matter as a panel of fields above the text. An unreadable
// front matter is shown as it stands and never rewritten from here.
import { useCallback, useEffect, useMemo, useRef } from "react";
import { registerPendingEdits } from "../../../documents";
import { FieldEditor } from "../../../data-views";
import { readJson } from "../../../data-views/json/reader";
import { mergeJsonIntoYaml, readFrontMatter } from "./frontMatterYaml";
import { panelState, usePropertiesStore } from "./propertiesStore";
import "./properties.css";

export interface PropertiesPanelProps {
  filePath: string;
  yaml: string;
  commit(yaml: string): void;
}

export function PropertiesPanel({ filePath, yaml, commit }: PropertiesPanelProps) {
  const fields = useMemo(() => readFrontMatter(yaml), [yaml]);
  const root = useMemo(() => {
    const r = readJson(fields.json);
    return r.ok ? r.root : null;
  }, [fields.json]);
  const { open, adding } = usePropertiesStore((s) => panelState(s, filePath));
  const toggle = usePropertiesStore((s) => s.toggle);
  const startAdding = usePropertiesStore((s) => s.startAdding);
  const stopAdding = usePropertiesStore((s) => s.stopAdding);
  const textRef = useRef(fields.json);
  textRef.current = fields.json;
  const yamlRef = useRef(yaml);
  yamlRef.current = yaml;

  // A field being edited is committed when the note's edits are flushed.
  const openEdit = useRef<(() => void) | null>(null);
  useEffect(() => registerPendingEdits(filePath, () => openEdit.current?.()), [filePath]);
  const onEditingChange = useCallback((_open: boolean, fn: (() => void) | null) => (openEdit.current = fn), []);

  const onCommit = useCallback(
    (json: string) => {
      const next = mergeJsonIntoYaml(yamlRef.current, json);
      textRef.current = json;
      if (next === yamlRef.current) return;
      yamlRef.current = next;
      commit(next);
    },
    [commit],
  );

  if (fields.readable && fields.count === 0 && !adding) {
    return (
      <section className="md-properties md-properties--empty">
        <button type="button" className="md-properties__add" onClick={() => startAdding(filePath)}>
          Add properties
        </button>
      </section>
    );
  }
  return (
    <section className="md-properties" aria-label="Properties" data-open={open ? "true" : undefined}>
      <button type="button" className="md-properties__toggle" aria-expanded={open} onClick={() => toggle(filePath)}>
        <span className="md-properties__chevron" aria-hidden="true">
          ›
        </span>
        Properties
        {!fields.readable ? (
          <span className="md-properties__count">· can’t be read</span>
        ) : fields.count > 0 ? (
          <span className="md-properties__count">{fields.count}</span>
        ) : null}
      </button>
      {open ? (
        fields.readable && root ? (
          <FieldEditor
            root={root}
            commit={onCommit}
            textRef={textRef}
            addLabel="Add property"
            blankIsEmpty
            startAdding={adding}
            onAddEnd={() => stopAdding(filePath)}
            onEditingChange={onEditingChange}
          />
        ) : (
          <pre className="md-properties__raw">{yaml}</pre>
        )
      ) : null}
    </section>
  );
}
