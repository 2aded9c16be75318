import { Component, type ErrorInfo, type ReactNode } from "react";
import { logError } from "./log";
import "./errorBoundary.css";

export interface ErrorBoundaryProps {
  children: ReactNode;
  // Drawn in place of the children once they failed; `retry` draws them again.
  fallback: (retry: () => void) => ReactNode;
  onError: (error: unknown, componentStack: string | null | undefined) => void;
  // A change of this value draws the children again after a failure (a new
  // query, another file).
  resetKey?: unknown;
}

interface State {
  failed: boolean;
  resetKey: unknown;
}

// Keeps a failure to draw one part of the page inside that part.
export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  state: State = { failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: ErrorBoundaryProps, state: State): Partial<State> | null {
    return Object.is(props.resetKey, state.resetKey) ? null : { failed: false, resetKey: props.resetKey };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    this.props.onError(error, info.componentStack);
  }

  private retry = () => this.setState({ failed: false });

  render() {
    return this.state.failed ? this.props.fallback(this.retry) : this.props.children;
  }
}

// One panel of the window (the tree, search results, backlinks, the
// inspector, the Agent Bridge card): when it fails, it says so in its place
// and the rest of the window stays as it was.
export function PanelBoundary({ name, resetKey, children }: { name: string; resetKey?: unknown; children: ReactNode }) {
  return (
    <ErrorBoundary
      resetKey={resetKey}
      onError={(error, stack) => logError(`${name} failed to draw`, error, stack)}
      fallback={(retry) => (
        <div className="lirn-panel-failure" role="alert" data-panel={name}>
          <span>{name} could not be shown.</span>
          <button type="button" onClick={retry}>
            Try again
          </button>
        </div>
      )}
    >
      {children}
    </ErrorBoundary>
  );
}
