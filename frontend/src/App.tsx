export default function App() {
  return <h1>Ostrel Desktop</h1>;
}
